// The file-system port: the few operations a measured copy needs from the disk.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace measure {

/// What opening the source for its size tells about it.
struct SourceInfo {
  std::int64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

/// File operations of the copy run; paths are handed to the system unchanged.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// True when the path names an entry that is not a directory (a link counts as itself).
  virtual bool FileExists(const std::string& path) = 0;
  /// Removes the one entry the path names; the outcome is deliberately not reported.
  virtual void DeleteFile(const std::string& path) = 0;
  /// Opens a readable regular file that nobody else holds open, takes its size, closes it.
  virtual SourceInfo OpenForSize(const std::string& path) = 0;
  /// True when the path resolves to the given file (same device and inode).
  virtual bool IsSameFile(const std::string& path, const SourceInfo& file) = 0;
  /// Copies the whole file onto the destination, replacing it; throws ECopyError on failure.
  virtual void CopyFile(const std::string& fromPath, const std::string& toPath) = 0;
};

/// The port over POSIX calls and our whole-file copy.
class PosixFileSystem final : public FileSystem {
 public:
  /// lstat: exists and is not a directory.
  bool FileExists(const std::string& path) override;
  /// unlink.
  void DeleteFile(const std::string& path) override;
  /// Non-blocking open, regular files only, a write lease to detect other openers.
  SourceInfo OpenForSize(const std::string& path) override;
  /// stat of the path against the source's device and inode.
  bool IsSameFile(const std::string& path, const SourceInfo& file) override;
  /// CopyWholeFile with the system's calls.
  void CopyFile(const std::string& fromPath, const std::string& toPath) override;
};

}  // namespace measure
