// The file-system port over POSIX: each operation handed to the unit that does that job.
#include "measure/posix/posix_file_system.h"

#include <sys/stat.h>

#include "measure/posix/destination_copy.h"
#include "measure/posix/destination_file.h"
#include "measure/posix/leftover_parts.h"
#include "measure/posix/source_file.h"
#include "measure/posix/source_layout.h"
#include "measure/posix/source_restore.h"

namespace measure {
namespace {

// The copy run hands back only what this port handed out.
const SourceFile& Ours(const Source& source) { return static_cast<const SourceFile&>(source); }
SourceFile& Ours(Source& source) { return static_cast<SourceFile&>(source); }
DestinationFile& Ours(Destination& destination) {
  return static_cast<DestinationFile&>(destination);
}
const DestinationFile& Ours(const Destination& destination) {
  return static_cast<const DestinationFile&>(destination);
}

// What the walk found, as the line below the figures names it: the devices at the bottom, the
// share's source, or the layer that could not be followed; the mount's source where no device
// was reached (memory, a file system of the kernel's own).
EndStorage EndOf(const Storage& storage) {
  EndStorage end;
  end.type = storage.type;
  std::string devices;
  for (const std::string& device : storage.devices) {
    devices += (devices.empty() ? "" : ",") + device;
  }
  end.name = devices.empty() ? storage.source : devices;
  switch (storage.kind) {
    case StorageKind::Internal:
      end.kind = EndStorage::Internal;
      break;
    case StorageKind::External:
      end.kind = storage.unfollowed.empty() ? EndStorage::External : EndStorage::NotFollowed;
      if (!storage.unfollowed.empty()) end.name = storage.unfollowed;
      break;
    case StorageKind::Network:
      end.kind = EndStorage::Network;
      end.name = storage.source;
      break;
  }
  return end;
}

}  // namespace

std::optional<EndStorage> PosixFileSystem::SourceStorage(const Source& source) {
  return EndOf(Ours(source).storage);
}

std::optional<EndStorage> PosixFileSystem::DestinationStorage(const Destination& destination) {
  const DestinationFile& file = Ours(destination);
  EndStorage end = EndOf(file.storage);
  // A file system that compresses what it is given (btrfs mounted with compress, a folder marked
  // so) writes less than was copied: its extents tell, read as a source's are. Only a copy
  // written through is on the device by now; another would be written out to tell.
  struct stat status {};
  if (file.storage.kind == StorageKind::External && file.held.get() >= 0 &&
      calls_.fstat(file.held.get(), &status) == 0) {
    end.compressed =
        ReadSourceLayout(file.held.get(), status.st_size, calls_) == SourceLayout::Compressed;
  }
  return end;
}

std::unique_ptr<Source> PosixFileSystem::OpenSource(const std::string& path) {
  return std::make_unique<SourceFile>(measure::OpenSource(path, calls_, systemRoot_));
}

DestinationKind PosixFileSystem::ExamineDestination(const std::string& path, const Source& source) {
  return measure::ExamineDestination(path, Ours(source), calls_);
}

void PosixFileSystem::DeleteFile(const std::string& path) { calls_.unlink(path.c_str()); }

std::uint64_t PosixFileSystem::LinkCount(const Source& source) {
  return measure::LinkCount(Ours(source), calls_);
}

std::string PosixFileSystem::RestoreSource(const Source& source, const std::string& removedPath) {
  return measure::RestoreSource(Ours(source), removedPath, calls_);
}

std::unique_ptr<Destination> PosixFileSystem::OpenDestination(const std::string& path,
                                                              const Source& source) {
  return std::make_unique<DestinationFile>(
      measure::OpenDestination(path, Ours(source), calls_, systemRoot_));
}

void PosixFileSystem::ReadySource(Source& source, Destination& destination) {
  SourceFile& file = Ours(source);
  measure::ReadySource(file, Ours(destination), calls_);
  // After the readying, which writes out what another program left pending of a source on
  // external storage: only extents on the device show how the device holds it.
  file.layout = ReadSourceLayout(file.descriptor.get(), file.info.size, calls_);
}

std::int64_t PosixFileSystem::CopyFile(const Source& source, Destination& destination,
                                       std::int64_t limit) {
  return measure::CopyFile(Ours(source), Ours(destination), limit, calls_);
}

void PosixFileSystem::StopCopy(Destination& destination) noexcept {
  Ours(destination).stop->Request();
}

std::function<std::int64_t()> PosixFileSystem::WrittenSizeReading(const Destination& destination) {
  return measure::WrittenSizeReading(Ours(destination), calls_);
}

Discarded PosixFileSystem::DiscardDestination(Destination& destination) noexcept {
  return measure::DiscardDestination(Ours(destination), calls_);
}

// The watcher is let go first: should the program end during the sweep, it would take the copy.
void PosixFileSystem::KeepDestination(Destination& destination) noexcept {
  measure::KeepDestination(Ours(destination));
  RemoveLeftoverParts(Ours(destination), calls_);
}

}  // namespace measure
