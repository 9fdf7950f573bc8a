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
  /// The file the copy will read, held open from here on; a FIFO, a device or a file that another
  /// program holds open is refused (see OpenSource in source_file.h).
  std::unique_ptr<Source> OpenSource(const std::string& path) override;
  /// What the path stands for, the source recognised also through another mount; opens nothing.
  DestinationKind ExamineDestination(const std::string& path, const Source& source) override;
  /// Removes the one entry the path names, a link itself and not what it leads to; says nothing
  /// of the outcome.
  void DeleteFile(const std::string& path) override;
  /// The number of names the held source has now, or had when opened where that cannot be told.
  std::uint64_t LinkCount(const Source& source) override;
  /// Gives the held source back the name the removal took: linked again where the kernel allows
  /// it, else written out again from the held descriptor; returns the name it has now.
  std::string RestoreSource(const Source& source, const std::string& removedPath) override;
  /// A new file at the path, or a regular file of the user's own that is not the source, empty;
  /// written through where it lies on external storage, and there made under a temporary name,
  /// sent on as it goes where it lies on a share, and watched where the copy may be long.
  std::unique_ptr<Destination> OpenDestination(const std::string& path,
                                               const Source& source) override;
  /// Where the source lies on external storage or a network share, writes out what other programs
  /// left pending of it and drops it from the cache, so that the copy reads the device; then
  /// reads its layout (see source_layout.h).
  void ReadySource(Source& source, Destination& destination) override;
  /// The whole-file copy, or on external storage the copy written through, given the
  /// destination's name once its data is on the device, and that name synced; onto a share the
  /// copy sent on to the server as it goes.
  std::int64_t CopyFile(const Source& source, Destination& destination,
                        std::int64_t limit) override;
  /// Asks the copy into the destination to stop, interrupting the kernel call it is in.
  void StopCopy(Destination& destination) noexcept override;
  /// The bytes written so far as the kernel holds them, without making a network file system
  /// write anything out; for a copy in steps, the bytes that reached the device or the server.
  std::function<std::int64_t()> WrittenSizeReading(const Destination& destination) override;
  /// Removes the file created here under the name that still stands for it (the temporary one
  /// or the destination's); empties the user's file it wrote into.
  Discarded DiscardDestination(Destination& destination) noexcept override;
  /// Nothing undoes the copy any more, also should the program end now; a copy made under a
  /// temporary name then removes what pulled copies left under the name's other temporary names
  /// (see leftover_parts.h).
  void KeepDestination(Destination& destination) noexcept override;
  /// The devices, share or layer the storage walk found beneath the source.
  std::optional<EndStorage> SourceStorage(const Source& source) override;
  /// The same for the destination.
  std::optional<EndStorage> DestinationStorage(const Destination& destination) override;

 private:
  const SystemCalls& calls_;
  const std::string systemRoot_;
};

}  // namespace measure
