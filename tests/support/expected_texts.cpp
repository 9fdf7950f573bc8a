// The expected messages, spelled out.
#include "expected_texts.h"

namespace support {

// Builds the Japanese messages by joining fixed text with the caller's names and reasons, which go
// in unchanged. A deliberate change of wording in the program has to be repeated here.
std::string CannotOpen(const std::string& from) { return "ファイル " + from + " は開けません"; }

std::string CannotCopy(const std::string& from, const std::string& to, const std::string& reason) {
  return "ファイル " + from + " を " + to + " にコピーできません (" + reason + ")";
}

std::string SameFile(const std::string& to) {
  return "ファイル " + to + " はコピー元と同じファイルです";
}

std::string SourceRestored(const std::string& to, const std::string& restoredAt) {
  return "ファイル " + to + " はコピー元と同じファイルでした。削除されたコピー元を " + restoredAt +
         " に戻しました";
}

// Here name is the source's lost name, and to is the copy's target.
std::string SourceNotRestored(const std::string& to, const std::string& name,
                              const std::string& reason) {
  return "ファイル " + to + " はコピー元と同じファイルでした。削除されたコピー元を " + name +
         " に戻せません (" + reason + ")";
}

}  // namespace support
