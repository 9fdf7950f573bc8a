// The reasons of failed copies in the user's words, and the messages built from them.
#include "measure/messages.h"

#include <cerrno>
#include <cstring>

#include "measure/errors.h"
#include "measure/file_system.h"

namespace measure {

namespace {

// Names longer than this are cut, so that the line with both ends stays one line of the window.
constexpr std::size_t kLongestName = 7;

// The name, at most kLongestName characters of it, an ellipsis marking a cut.
std::string Shortened(const std::string& name) {
  // Counts code points, not bytes or columns: a kanji of three bytes adds one, while a combining
  // mark adds one of its own.
  std::size_t characters = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    // Bytes that continue a UTF-8 character count with the one they continue.
    if ((static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) continue;
    // The cut comes at the first byte of the eighth character, so no UTF-8 sequence is split.
    // "Backup-Disk" reaches 8 at the "D", where at is 7, and becomes "Backup-…"; the ellipsis
    // comes on top of the seven characters kept.
    if (++characters > kLongestName) return name.substr(0, at) + "…";
  }
  // A name of seven characters or fewer, an empty one included, comes back unchanged.
  return name;
}

// Each text returned has a single %s, for the name. StorageLine relies on that when it passes one
// argument whatever the kind.
const char* EndText(EndStorage::Kind kind) {
  switch (kind) {
    case EndStorage::Internal:
      return kInternalEndText;
    case EndStorage::External:
      return kExternalEndText;
    case EndStorage::Network:
      return kNetworkEndText;
    case EndStorage::NotFollowed:
      return kNotFollowedEndText;
  }
  // Reached only by a value that is none of the enumerators handled above.
  return kInternalEndText;
}

// Source and destination wordings alike take the name first and the type second, so StorageSpoken
// can pass the same pair for either end.
const char* SpokenText(EndStorage::Kind kind, bool source) {
  switch (kind) {
    case EndStorage::Internal:
      return source ? kInternalSourceSpoken : kInternalDestinationSpoken;
    case EndStorage::External:
      return source ? kExternalSourceSpoken : kExternalDestinationSpoken;
    case EndStorage::Network:
      return source ? kNetworkSourceSpoken : kNetworkDestinationSpoken;
    case EndStorage::NotFollowed:
      return source ? kNotFollowedSourceSpoken : kNotFollowedDestinationSpoken;
  }
  return kInternalSourceSpoken;
}

}  // namespace

// Compression takes the place of the destination's kind instead of adding to it: a compressed
// external destination reads "NAME で圧縮", not "NAME のデバイス". The source's own compressed flag is not
// consulted here.
std::string StorageLine(const EndStorage& from, const EndStorage& to) {
  return FormatMessage(
      kStorageLineText,
      {FormatMessage(EndText(from.kind), {Shortened(from.name)}),
       FormatMessage(to.compressed ? kCompressedEndText : EndText(to.kind), {Shortened(to.name)})});
}

std::string StorageSpoken(const EndStorage& from, const EndStorage& to) {
  // Names go in uncut, unlike in StorageLine. Compression adds a third sentence after the
  // destination's, which still states its kind.
  return FormatMessage(SpokenText(from.kind, true), {from.name, from.type}) + kSpokenJoin +
         FormatMessage(SpokenText(to.kind, false), {to.name, to.type}) +
         (to.compressed ? kSpokenJoin + std::string(kCompressedDestinationSpoken) : "");
}

std::string ReasonText(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return "ファイルまたはフォルダーが見つかりません";
    case EACCES:
    case EPERM:
      return "アクセスが拒否されました";
    case ENOSPC:
      return "ディスクの空き領域が足りません";
    case EDQUOT:
      return "ディスクの使用量の上限を超えました";
    case EROFS:
      return "読み取り専用のファイルシステムです";
    case EISDIR:
      return "フォルダーです";
    case ENOTDIR:
      return "パスの途中にフォルダーでないものがあります";
    case ENAMETOOLONG:
      return "パスが長すぎます";
    case ELOOP:
      return "シンボリックリンクの階層が深すぎます";
    case EFBIG:
      return "ファイルが大きすぎます";
    case EIO:
      return "入出力エラーが起きました";
    case EEXIST:
      return "同じ名前のファイルが既にあります";
    default: {
      char buffer[256];
      // This relies on the GNU strerror_r, which returns the text and may leave the buffer unused,
      // so the returned pointer is what counts. The string copies it before the buffer goes out of
      // scope.
      return std::string(strerror_r(errorNumber, buffer, sizeof buffer));
    }
  }
}

std::string CannotOpenMessage(const std::string& from) {
  return FormatMessage(kCannotOpenMessage, {from});
}

std::string CannotCopyMessage(const std::string& from, const std::string& to,
                              const std::string& reason) {
  // The reason is finished text, put in as it stands; a caller holding an errno turns it into
  // words with ReasonText first.
  return FormatMessage(kCannotCopyMessage, {from, to, reason});
}

std::string SameFileMessage(const std::string& to) { return FormatMessage(kSameFileMessage, {to}); }

std::string SourceRestoredMessage(const std::string& removed, const std::string& restoredAt) {
  return FormatMessage(kSourceRestoredMessage, {removed, restoredAt});
}

std::string SourceNotRestoredMessage(const std::string& removed, const std::string& name,
                                     const std::string& reason) {
  return FormatMessage(kSourceNotRestoredMessage, {removed, name, reason});
}

std::string CannotSaveMessage(const std::string& path, const std::string& reason) {
  return FormatMessage(kCannotSaveMessage, {path, reason});
}

std::string CopyStoppedMessage(const std::string& to, const Discarded& discarded) {
  switch (discarded.kind) {
    case Discarded::Removed:
      return FormatMessage(kCopyStoppedMessage, {to});
    case Discarded::Emptied:
      return FormatMessage(kCopyStoppedEmptiedMessage, {to});
    case Discarded::Replaced:
      return FormatMessage(kCopyStoppedReplacedMessage, {to});
    case Discarded::Stranded:
      // Only this case reads leftAs, the name the partial copy still has.
      return FormatMessage(kCopyStoppedStrandedMessage, {to, discarded.leftAs});
    case Discarded::Failed:
      break;
  }
  // Failed leaves the switch to arrive here, the only place where errorNumber is read.
  return FormatMessage(kCopyStoppedLeftMessage, {to, ReasonText(discarded.errorNumber)});
}

std::string CopyStrandedMessage(const std::string& failure, const Discarded& discarded) {
  // The kind is not checked, so this is only for a Discarded whose leftAs is filled in.
  return FormatMessage(kCopyStrandedMessage, {failure, discarded.leftAs});
}

}  // namespace measure
