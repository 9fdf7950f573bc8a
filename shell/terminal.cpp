// The terminal texts in both languages, and choosing between them.
#include "shell/terminal.h"

#include <cstdlib>
#include <string_view>

#include "shell/build_info.h"

namespace {

// RunLuminaka writes this with fputs, which adds no newline, so the text ends with its own. An
// option changed here needs the same change in the Japanese text.
const char kHelpEnglish[] =
    "Usage: luminaka [--help | --version | --explain PATH...]\n"
    "Measure how long one file takes to copy and how fast it goes. Name a source and\n"
    "a destination in the window ルミナカ and press コピー開始 (start copy). The window\n"
    "opens on the session's X11 display, else on its Wayland display. Other arguments\n"
    "are ignored.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --explain PATH...\n"
    "             show how the storage under each path is told, layer by layer down\n"
    "             to its devices, and what a copy onto it and from it measures\n"
    "\n"
    "See luminaka(1) for more.\n";

const char kHelpJapanese[] =
    "使い方: luminaka [--help | --version | --explain パス...]\n"
    "ファイル 1 つのコピーにかかる時間と速さを測ります。ウィンドウ「ルミナカ」で\n"
    "コピー元とコピー先を指定し、「コピー開始」を押してください。ウィンドウは\n"
    "セッションの X11 ディスプレイに、なければ Wayland ディスプレイに開きます。\n"
    "ほかの引数は無視します。\n"
    "\n"
    "  --help     この説明を表示して終了します\n"
    "  --version  バージョンを表示して終了します\n"
    "  --explain パス...\n"
    "             各パスの保存先をどう見分けたかを、層ごとにデバイスまで表示し、\n"
    "             そこへのコピーとそこからのコピーが何を計るかを示して終了します\n"
    "\n"
    "詳しくは luminaka(1) を参照してください。\n";

// No newline at the end: RunLuminaka adds one when it prints the display error.
const char kNoDisplayEnglish[] =
    "luminaka: cannot open the window: no X11 display (DISPLAY) or Wayland display "
    "(WAYLAND_DISPLAY) answers";

const char kNoDisplayJapanese[] =
    "luminaka: ウィンドウを開けません: 応答する X11 ディスプレイ (DISPLAY) も Wayland "
    "ディスプレイ (WAYLAND_DISPLAY) もありません";

// getenv gives null for an unset variable; an empty one counts as unset too, so the next in line
// decides.
bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

TerminalLanguage TerminalLanguageOf(const char* lcAll, const char* lcMessages, const char* lang) {
  // The order is the precedence, and the first set value decides even when it is not Japanese:
  // LC_ALL=C with LANG=ja_JP.UTF-8 gives English.
  for (const char* locale : {lcAll, lcMessages, lang}) {
    if (!IsSet(locale)) continue;
    const std::string_view name(locale);
    // The prefix test guarantees two characters and the size test comes before name[2], so the
    // index stays in range. "ja" and "ja_JP.UTF-8" match, "jav" does not.
    const bool japanese = name.starts_with("ja") &&
                          (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
    return japanese ? TerminalLanguage::Japanese : TerminalLanguage::English;
  }
  return TerminalLanguage::English;
}

TerminalLanguage CurrentTerminalLanguage() {
  return TerminalLanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& arguments,
                                             TerminalLanguage language) {
  // Unknown arguments are passed over, so "x --help" still gets the help, and "--version --help"
  // gets the version.
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      return language == TerminalLanguage::Japanese ? kHelpJapanese : kHelpEnglish;
    }
    if (argument == "--version") return std::string("luminaka ") + kProgramVersion + '\n';
  }
  // Without an answer, as for an empty list, RunLuminaka goes on to open the window.
  return std::nullopt;
}

std::string NoDisplayText(TerminalLanguage language) {
  return language == TerminalLanguage::Japanese ? kNoDisplayJapanese : kNoDisplayEnglish;
}
