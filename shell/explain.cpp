// The storage walk of each path named on the command line, as a report can quote it.
#include "shell/explain.h"

#include <fcntl.h>
#include <cerrno>
#include <cstring>

#include "measure/messages.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/storage_kind.h"
#include "measure/posix/system_calls.h"

namespace {

const char kCannotLookEnglish[] = "luminaka: cannot look at %s: %s\n";
const char kCannotLookJapanese[] = "luminaka: %s を調べられません: %s\n";
const char kNoPathEnglish[] = "luminaka: --explain needs a path\n";
const char kNoPathJapanese[] = "luminaka: --explain にはパスが要ります\n";

std::string Filled(const char* format, const std::string& path, const std::string& reason) {
  std::string text = format;
  text.replace(text.find("%s"), 2, path);
  text.replace(text.find("%s"), 2, reason);
  return text;
}

}  // namespace

Explanation ExplainStorage(const std::vector<std::string>& paths, TerminalLanguage language,
                           const std::string& systemRoot) {
  const bool japanese = language == TerminalLanguage::Japanese;
  Explanation explanation;
  if (paths.empty()) {
    explanation.errors = japanese ? kNoPathJapanese : kNoPathEnglish;
    explanation.status = 1;
    return explanation;
  }
  const measure::SystemCalls& calls = measure::RealSystemCalls();
  for (const std::string& path : paths) {
    // Opened as the copy opens its files, links followed, yet without reading anything: a FIFO
    // or a device is looked at, not opened for reading.
    const measure::Descriptor file(calls.open(path.c_str(), O_PATH | O_CLOEXEC, 0), calls);
    if (file.get() < 0) {
      const std::string reason = japanese ? measure::ReasonText(errno) : std::strerror(errno);
      explanation.errors +=
          Filled(japanese ? kCannotLookJapanese : kCannotLookEnglish, path, reason);
      explanation.status = 1;
      continue;
    }
    explanation.out += path + "\n";
    for (const std::string& line : measure::StorageOfFile(file.get(), calls, systemRoot).walk) {
      explanation.out += "  " + line + "\n";
    }
  }
  return explanation;
}
