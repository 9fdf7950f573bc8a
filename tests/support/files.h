// Files for tests: a scratch folder of their own, and reading and writing whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace support {

/// A fresh folder of its own, removed with all it holds at the end.
class ScratchFolder {
 public:
  /// Creates "<prefix>-XXXXXX" under the parent (the temporary folder unless told), the parent
  /// too if need be.
  explicit ScratchFolder(const std::string& prefix, const std::filesystem::path& parent =
                                                        std::filesystem::temp_directory_path());
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  /// The path of a name in the folder, as a text.
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// A folder in memory (/dev/shm, where it is a tmpfs with that much room), else the temporary
/// folder: disk images there keep their devices' pace whatever else writes to the disk.
std::filesystem::path MemoryFolder(std::int64_t room);

/// The whole content of a file.
std::string ReadFile(const std::filesystem::path& path);

/// Creates or replaces a file with the content; returns its path as a text.
std::string WriteFile(const std::filesystem::path& path, const std::string& content);

/// Pseudo-random bytes, the same for the same seed.
std::string RandomContent(std::size_t size, unsigned seed);

}  // namespace support
