// The file-system port: the few operations a measured copy needs from the disk.
//
// The source is opened once, for its size, and that descriptor is the one the
// copy reads: the file that was sized and found unshared is the file that is
// copied, whatever happens to its name meanwhile. The destination is decided on
// open descriptors too, never by a name looked up twice.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <utility>

#include "measure/copy_stop.h"
#include "measure/destination_file.h"
#include "measure/source_file.h"
#include "measure/system_calls.h"

namespace measure {

/// File operations of the copy run; paths are handed to the system unchanged.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens a readable regular file nobody else holds open and takes its size; keeps it open.
  virtual SourceFile OpenForSize(const std::string& path) = 0;
  /// What the destination path stands for against the open source; opens nothing.
  virtual DestinationKind ExamineDestination(const std::string& path, const SourceFile& source) = 0;
  /// Removes the one entry the path names; the outcome is deliberately not reported.
  virtual void DeleteFile(const std::string& path) = 0;
  /// The number of names the open source has now.
  virtual nlink_t LinkCount(const SourceFile& source) = 0;
  /// Gives the open source a name again after a removal took one; throws ECopyError.
  virtual std::string RestoreSource(const SourceFile& source, const std::string& removedPath) = 0;
  /// Creates the destination, or opens what stands there if it is safe to write, empty; throws
  /// ECopyError.
  virtual DestinationFile OpenDestination(const std::string& path, const SourceFile& source) = 0;
  /// Readies the source right before the copy is timed: where it lies on external storage or a
  /// network share, the copy is to read it from the device or the server, not from memory;
  /// throws ECopyError, or ECopyStopped once StopCopy is called.
  virtual void ReadFromDevice(const SourceFile& source, const DestinationFile& destination) = 0;
  /// Copies at most limit bytes of the source into the destination and closes it; returns the
  /// number copied; throws ECopyError, or ECopyStopped once StopCopy is called.
  virtual std::int64_t CopyFile(const SourceFile& source, DestinationFile& destination,
                                std::int64_t limit) = 0;
  /// Makes a CopyFile under way on another thread end soon, also from inside a kernel call; from
  /// any thread. A call before the copy has started is lost: repeat it until the copy has ended.
  virtual void StopCopy() noexcept = 0;
  /// The destination's size as it stands, -1 if it cannot be told; may be called from another
  /// thread while CopyFile runs.
  virtual std::int64_t WrittenSize(const DestinationFile& destination) noexcept = 0;
  /// Undoes a destination whose copy failed: removes it if created here, empties it otherwise;
  /// says which it did.
  virtual Discarded DiscardDestination(DestinationFile& destination) noexcept = 0;
  /// Lets a complete copy stand: nothing undoes it any more, should the program end.
  virtual void KeepDestination(DestinationFile& destination) noexcept = 0;
};

/// The port over POSIX calls and our whole-file copy: a front over the units that do each job.
class PosixFileSystem final : public FileSystem {
 public:
  /// The port over the given calls (the system's unless a test fakes some), telling external
  /// storage by the system tree under systemRoot.
  explicit PosixFileSystem(const SystemCalls& calls = RealSystemCalls(),
                           std::string systemRoot = "/")
      : calls_(calls), systemRoot_(std::move(systemRoot)) {}
  /// OpenSource: non-blocking open, regular files only, a write lease to detect other openers,
  /// the storage told by the system tree.
  SourceFile OpenForSize(const std::string& path) override;
  /// ExamineDestination: lstat and stat of the path, the source told by LikenessTo.
  DestinationKind ExamineDestination(const std::string& path, const SourceFile& source) override;
  /// unlink.
  void DeleteFile(const std::string& path) override;
  /// fstat of the source's descriptor.
  nlink_t LinkCount(const SourceFile& source) override;
  /// RestoreSource: a hard link from the descriptor where the file still has a name, else a fresh
  /// copy of it.
  std::string RestoreSource(const SourceFile& source, const std::string& removedPath) override;
  /// OpenDestination: exclusive create without following links; else a checked regular file of
  /// the user's; written through where it lies on external storage.
  DestinationFile OpenDestination(const std::string& path, const SourceFile& source) override;
  /// DropCachedSource: fdatasync and POSIX_FADV_DONTNEED of the source, and of the device node
  /// under a FUSE file system.
  void ReadFromDevice(const SourceFile& source, const DestinationFile& destination) override;
  /// CopyData over the two descriptors, or CopyWrittenThrough and the name synced.
  std::int64_t CopyFile(const SourceFile& source, DestinationFile& destination,
                        std::int64_t limit) override;
  /// A CopyStop request.
  void StopCopy() noexcept override { stop_.Request(); }
  /// statx of the held descriptor for the size alone, from what the kernel holds; what is on
  /// the device for a written-through copy.
  std::int64_t WrittenSize(const DestinationFile& destination) noexcept override;
  /// DiscardDestination: unlink if the name still stands for the file created here, else
  /// ftruncate.
  Discarded DiscardDestination(DestinationFile& destination) noexcept override;
  /// KeepDestination: the watcher let go.
  void KeepDestination(DestinationFile& destination) noexcept override;

 private:
  const SystemCalls& calls_;
  const std::string systemRoot_;
  CopyStop stop_;
};

}  // namespace measure
