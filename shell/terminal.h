// What the program says on a terminal: its help, its version, and that no display answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

/// The language of the terminal texts.
enum class TerminalLanguage { English, Japanese };

/// Japanese when the locale that names the messages' language (LC_ALL, else LC_MESSAGES, else
/// LANG, the first that is set and not empty) is a Japanese one, English otherwise.
TerminalLanguage TerminalLanguageOf(const char* lcAll, const char* lcMessages, const char* lang);

/// The language of this process's environment.
TerminalLanguage CurrentTerminalLanguage();

/// The answer to the command line: the help for "--help", the version for "--version" (the
/// first of the two decides), nothing for any other arguments, which the program ignores.
std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& arguments,
                                             TerminalLanguage language);

/// The one line that says the program has no display to open its window on.
std::string NoDisplayText(TerminalLanguage language);
