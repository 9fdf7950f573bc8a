// The messages the user must see, written out here on their own so that a changed text fails.
#pragma once

#include <string>

namespace support {

/// "ファイル <from> は開けません".
std::string CannotOpen(const std::string& from);

/// "ファイル <from> を <to> にコピーできません (<reason>)".
std::string CannotCopy(const std::string& from, const std::string& to, const std::string& reason);

/// "ファイル <to> はコピー元と同じファイルです".
std::string SameFile(const std::string& to);

/// The refusal after a removal that took a name of the source, which went back to restoredAt.
std::string SourceRestored(const std::string& to, const std::string& restoredAt);

/// The same, where the name could not be given back to the source.
std::string SourceNotRestored(const std::string& to, const std::string& name,
                              const std::string& reason);

/// The note on the figures of a copy from a source much of which is holes or space allocated but
/// never written.
inline constexpr char kUnallocatedNote[] =
    "コピー元の多くにデータがなく、デバイスの速さではありません";

/// The note on the figures of a copy from a source much of which is stored compressed.
inline constexpr char kCompressedNote[] =
    "コピー元の多くは圧縮されていて、デバイスの速さではありません";

}  // namespace support
