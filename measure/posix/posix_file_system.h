// The file-system port over POSIX calls and our whole-file copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "measure/file_system.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// The port over POSIX calls and our whole-file copy: a front over the units that do each job,
/// handing out SourceFile and DestinationFile.
class PosixFileSystem final : public FileSystem {
 public:
  /// The port over the given calls (the system's unless a test fakes some), telling external
  /// storage by the system tree under systemRoot.
  explicit PosixFileSystem(const SystemCalls& calls = RealSystemCalls(),
                           std::string systemRoot = "/")
      : calls_(calls), systemRoot_(std::move(systemRoot)) {}
  /// OpenSource: non-blocking open, regular files only, a write lease to detect other openers,
  /// the storage told by the system tree.
  std::unique_ptr<Source> OpenForSize(const std::string& path) override;
  /// ExamineDestination: lstat and stat of the path, the source told by LikenessTo.
  DestinationKind ExamineDestination(const std::string& path, const Source& source) override;
  /// unlink.
  void DeleteFile(const std::string& path) override;
  /// fstat of the source's descriptor.
  std::uint64_t LinkCount(const Source& source) override;
  /// RestoreSource: a hard link from the descriptor where the file still has a name, else a fresh
  /// copy of it.
  std::string RestoreSource(const Source& source, const std::string& removedPath) override;
  /// OpenDestination: exclusive create without following links; else a checked regular file of
  /// the user's; written through where it lies on external storage.
  std::unique_ptr<Destination> OpenDestination(const std::string& path,
                                               const Source& source) override;
  /// DropCachedSource: fdatasync and POSIX_FADV_DONTNEED of the source, and of the device node
  /// under a FUSE file system.
  void ReadFromDevice(const Source& source, Destination& destination) override;
  /// CopyData over the two descriptors, or CopyWrittenThrough and the name synced.
  std::int64_t CopyFile(const Source& source, Destination& destination,
                        std::int64_t limit) override;
  /// The destination's CopyStop request.
  void StopCopy(Destination& destination) noexcept override;
  /// statx of the held descriptor for the size alone, from what the kernel holds; what is on
  /// the device for a written-through copy.
  std::int64_t WrittenSize(const Destination& destination) noexcept override;
  /// DiscardDestination: unlink if the name still stands for the file created here, else
  /// ftruncate.
  Discarded DiscardDestination(Destination& destination) noexcept override;
  /// KeepDestination: the watcher let go.
  void KeepDestination(Destination& destination) noexcept override;

 private:
  const SystemCalls& calls_;
  const std::string systemRoot_;
};

}  // namespace measure
