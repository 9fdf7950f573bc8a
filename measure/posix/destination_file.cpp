// The destination over the system calls: examined by name, then decided on open descriptors.
#include "measure/posix/destination_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/copy_failure.h"
#include "measure/posix/file_identity.h"
#include "measure/posix/storage_kind.h"

namespace measure {
namespace {

// A smaller copy onto an internal disk is over within a fraction of a second, about as soon as
// its watcher process would have started (a millisecond or so): only longer copies, and every
// copy onto external storage or a network share, are guarded. A share's link may stall: the
// watcher removes what an abandoned copy left there once the server answers again.
constexpr std::int64_t kGuardedFrom = std::int64_t{256} << 20;

// The folder whose entry names the path, looked up once for all that needs it (the storage, the
// temporary name, the sync of the name, the undo, the watcher); -1 where it cannot be opened.
Descriptor OpenFolderOf(const std::string& path, const SystemCalls& calls) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string name = folder.empty() ? "." : folder.string();
  return Descriptor(calls.open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0), calls);
}

// Whether the copy is to be written under a temporary name: onto external storage, where a device
// pulled mid-copy would otherwise keep a correct prefix under the destination's name, which looks
// like the finished file. A name still there after the removal (it failed) is written in place.
bool UnderTemporaryName(const DestinationFile& destination, const Storage& storage,
                        const SystemCalls& calls) {
  if (destination.folder.get() < 0 || storage.kind != StorageKind::External) return false;
  const std::string& name = destination.name;
  if (name.empty() || name == "." || name == "..") return false;
  struct stat entry {};
  return calls.fstatat(destination.folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

// Creates the copy under a temporary name in the held folder, exclusively and without following
// links; a name already taken is passed over for the next.
int CreateUnderTemporaryName(DestinationFile& destination, mode_t permissions,
                             const SystemCalls& calls) {
  for (int attempt = 1; attempt <= kTemporaryNames; ++attempt) {
    std::string temporary = TemporaryName(destination.name, attempt);
    const int created =
        calls.openat(destination.folder.get(), temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, permissions);
    if (created >= 0) {
      destination.temporary = std::move(temporary);
      return created;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Errors that say the device has gone away (pulled, its connection or its daemon gone) rather
// than that it refused this copy.
bool DeviceGone(int errorNumber) {
  return errorNumber == EIO || errorNumber == ENODEV || errorNumber == ENXIO ||
         errorNumber == ENOTCONN || errorNumber == ENOMEDIUM;
}

// The path the user finds a copy's temporary name under.
std::string TemporaryPath(const DestinationFile& destination) {
  return (std::filesystem::path(destination.path).parent_path() / destination.temporary).string();
}

// A removal that failed. Where the device is gone, as the copy's failure or the removal's own
// says (a copy stopped while it waited on a pulled device failed only for the stop), a copy still
// under its temporary name stays under it until the device is back.
Discarded NotRemoved(const DestinationFile& destination, const std::string& name, int errorNumber) {
  if (!destination.temporary.empty() && &name == &destination.temporary &&
      (DeviceGone(destination.failure->load()) || DeviceGone(errorNumber))) {
    return {Discarded::Stranded, errorNumber, TemporaryPath(destination)};
  }
  return {Discarded::Failed, errorNumber};
}

// Removes the file this run created under whichever of its names still stands for it, told by a
// descriptor still held on it (the copy closes its own): something put in its place is not ours.
// Until the copy is complete that is the temporary name, from then on the destination's; both
// for a moment where a hard link gives the name.
Discarded RemoveCreated(const DestinationFile& destination, const SystemCalls& calls) {
  const int fd =
      destination.held.get() >= 0 ? destination.held.get() : destination.descriptor.get();
  struct stat ours {};
  if (calls.fstat(fd, &ours) != 0) return {Discarded::Failed, errno};
  const int folder = destination.folder.get() >= 0 ? destination.folder.get() : AT_FDCWD;
  const std::string* removed = nullptr;
  for (const std::string* name : {&destination.temporary, &destination.name}) {
    if (name->empty()) continue;
    struct stat entry {};
    if (calls.fstatat(folder, name->c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return NotRemoved(destination, *name, errno);
    }
    if (!SameFile(entry, ours.st_dev, ours.st_ino)) continue;
    if (calls.unlinkat(folder, name->c_str(), 0) != 0) return NotRemoved(destination, *name, errno);
    removed = name;
  }
  if (removed == nullptr) return {Discarded::Replaced};
  // On external storage the copy is gone once the removal is on the device: until then a pulled
  // device keeps it.
  if (destination.stepped) {
    try {
      SyncName(*destination.stepped, fd, calls);
    } catch (const CopyDataFailure& failure) {
      return NotRemoved(destination, *removed, failure.errorNumber);
    }
  }
  return {Discarded::Removed};
}

// Opens an entry that stands at the destination after the removal, if it is safe to write.
int OpenExisting(const std::string& path, const SourceFile& source, const SystemCalls& calls) {
  // An O_PATH descriptor stands for the entry itself: it opens no device, waits
  // on no FIFO and follows no link, and all checks are made on it.
  const Descriptor entry(calls.open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0), calls);
  if (entry.get() < 0) ThrowCannotCopy(source.path, path, ReasonText(errno));
  struct stat status {};
  if (calls.fstat(entry.get(), &status) != 0) ThrowCannotCopy(source.path, path, ReasonText(errno));
  if (S_ISLNK(status.st_mode)) ThrowCannotCopy(source.path, path, kSymbolicLinkReason);
  if (!S_ISREG(status.st_mode)) ThrowCannotCopy(source.path, path, kNotARegularFileReason);
  // Emptying cannot be undone: a file that may be the source is not emptied,
  // such as the source seen through a mirror that numbers its inodes itself.
  if (LikenessTo(status, source.info) != Likeness::Other) throw ECopyError(SameFileMessage(path));
  if (status.st_nlink != 1) ThrowCannotCopy(source.path, path, kOtherNamesReason);
  if (status.st_uid != calls.geteuid()) ThrowCannotCopy(source.path, path, kOtherOwnerReason);
  // Reopened through our own descriptor: what is written is the entry just
  // checked, whatever its name stands for by now.
  const int file =
      calls.open(DescriptorPath(entry.get()).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (file < 0) ThrowCannotCopy(source.path, path, ReasonText(errno));
  return file;
}

// How a copy onto external storage reaches its device. The name is synced through the folder,
// opened again for reading through the descriptor that found it; where it cannot be read, the
// file system is synced instead. A cache holder that cannot be opened is left to the sync that
// the file system beneath receives.
SteppedCopy WriteThroughFor(const DestinationFile& destination, const Storage& storage,
                            const Descriptor& folder, const SystemCalls& calls) {
  SteppedCopy steps;
  struct statfs fileSystem {};
  if (calls.fstatfs(destination.descriptor.get(), &fileSystem) != 0) {
    throw CopyDataFailure{errno, "fstatfs"};
  }
  // A step written back lands in the cache of a FUSE daemon's device node or of
  // a loop device's backing file, which only a sync carries on to the device.
  steps.flush = storage.cacheHolders.empty() ? StepFlushFor(fileSystem) : StepFlush::Sync;
  for (const std::string& holder : storage.cacheHolders) {
    steps.holders.push_back(OpenCacheHolder(holder, calls));
  }
  for (const std::string& holder : storage.nameHolders) {
    steps.nameHolders.push_back(OpenCacheHolder(holder, calls));
  }
  if (folder.get() >= 0) {
    steps.folder = Descriptor(calls.open(DescriptorPath(folder.get()).c_str(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0),
                              calls);
  }
  return steps;
}

// How a copy onto a share reaches its server: its steps sent on as they are written, so that the
// page cache never holds the whole copy and the progress is what the server has; none where a
// FUSE daemon gets every write at once.
std::optional<SteppedCopy> SentOnFor(const DestinationFile& destination, const SystemCalls& calls) {
  struct statfs fileSystem {};
  if (calls.fstatfs(destination.descriptor.get(), &fileSystem) != 0) {
    throw CopyDataFailure{errno, "fstatfs"};
  }
  if (!KeepsWritesUntilClose(fileSystem)) return std::nullopt;
  SteppedCopy steps;
  steps.stepping = Stepping::SentOn;
  return steps;
}

// A watcher that undoes the destination as DiscardDestination would: the file
// created goes while its name in the folder it was made in still stands for
// it, synced on external storage, and a file of the user's is emptied.
CopyGuard GuardDestination(const DestinationFile& destination, const Descriptor& folder,
                           const SystemCalls& calls) {
  GuardedCopy copy;
  copy.keep = destination.held.get();
  // A share's server keeps what is undone as it keeps the copy.
  if (destination.stepped && destination.stepped->stepping == Stepping::WriteThrough) {
    copy.writtenThrough = true;
    copy.syncedFolder = destination.stepped->folder.get();
  }
  if (!destination.created) return GuardCopy(copy, calls);
  const bool temporary = !destination.temporary.empty();
  const std::string& name = temporary ? destination.temporary : destination.name;
  struct stat ours {};
  struct stat entry {};
  // Where the folder is not where the file was made (renamed meanwhile), the
  // file can only be emptied.
  if (folder.get() >= 0 && calls.fstat(copy.keep, &ours) == 0 &&
      calls.fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(entry, ours.st_dev, ours.st_ino)) {
    copy.folder = folder.get();
    copy.name = name.c_str();
    copy.renamedTo = temporary ? destination.name.c_str() : nullptr;
    copy.device = ours.st_dev;
    copy.inode = ours.st_ino;
  }
  // The watcher holds its own copy of the folder's descriptor from here on.
  return GuardCopy(copy, calls);
}

}  // namespace

// A name a user tells for a partial copy and no finished file passes for: hidden, with the
// destination's name and ours in it, ending in ".part". It stays within NAME_MAX bytes, which
// also keeps it within the 255 UTF-16 units of FAT and exFAT, the destination's name cut at a
// whole character; and it holds no character FAT refuses that the destination's name lacks.
std::string TemporaryName(const std::string& name, int attempt) {
  const std::string ending = ".luminaka-" + std::to_string(attempt) + ".part";
  std::size_t kept = std::min(name.size(), NAME_MAX - 1 - ending.size());
  while (kept > 0 && kept < name.size() &&
         (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  return "." + name.substr(0, kept) + ending;
}

DestinationKind ExamineDestination(const std::string& path, const SourceFile& source,
                                   const SystemCalls& calls) {
  struct stat entry {};
  if (calls.lstat(path.c_str(), &entry) != 0) return DestinationKind::None;
  struct stat target = entry;
  // A link that leads nowhere is only a name, and goes like a file.
  if (S_ISLNK(entry.st_mode) && calls.stat(path.c_str(), &target) != 0) {
    return DestinationKind::Replaceable;
  }
  if (S_ISDIR(target.st_mode)) return DestinationKind::Folder;
  if (!S_ISREG(target.st_mode)) return DestinationKind::Special;
  // A file that only looks like the source goes like any other: should it be
  // the source after all, the removal lowers the source's link count, and the
  // run puts the name back.
  return LikenessTo(target, source.info) == Likeness::Source ? DestinationKind::Source
                                                             : DestinationKind::Replaceable;
}

DestinationFile OpenDestination(const std::string& path, const SourceFile& source,
                                const SystemCalls& calls, const std::string& systemRoot) {
  DestinationFile destination;
  destination.path = path;
  destination.stop = std::make_unique<CopyStop>(calls);
  destination.folder = OpenFolderOf(path, calls);
  destination.name =
      destination.folder.get() >= 0 ? std::filesystem::path(path).filename().string() : path;
  // Told on the folder, before a name is chosen: the storage decides the name.
  const Storage folderStorage =
      destination.folder.get() >= 0
          ? StorageOfFile(destination.folder.get(), calls, systemRoot, &source.storage)
          : source.storage;
  int created = -1;
  if (UnderTemporaryName(destination, folderStorage, calls)) {
    created = CreateUnderTemporaryName(destination, source.info.permissions, calls);
    if (created < 0) ThrowCannotCopy(source.path, path, ReasonText(errno));
  } else {
    created =
        calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                   source.info.permissions);
    if (created < 0 && errno != EEXIST) ThrowCannotCopy(source.path, path, ReasonText(errno));
  }
  destination.created = created >= 0;
  destination.descriptor =
      Descriptor(created >= 0 ? created : OpenExisting(path, source, calls), calls);
  try {
    destination.held =
        Descriptor(calls.fcntl(destination.descriptor.get(), F_DUPFD_CLOEXEC, 0), calls);
    if (destination.held.get() < 0) throw CopyDataFailure{errno, "fcntl"};
    // Emptied only now that it is known to be a file of the user's own.
    if (!destination.created && calls.ftruncate(destination.descriptor.get(), 0) != 0) {
      throw CopyDataFailure{errno, "ftruncate"};
    }
    destination.fileSizeSignal.emplace(SIGXFSZ, calls);
    if (destination.fileSizeSignal->failure() != 0) {
      throw CopyDataFailure{destination.fileSizeSignal->failure(), "sigaction"};
    }
    destination.storage =
        StorageOfFile(destination.descriptor.get(), calls, systemRoot, &folderStorage);
    const Storage& storage = destination.storage;
    const bool external = storage.kind == StorageKind::External;
    const bool guarded =
        external || storage.kind == StorageKind::Network || source.info.size >= kGuardedFrom;
    if (external) {
      destination.stepped = WriteThroughFor(destination, storage, destination.folder, calls);
    }
    if (storage.kind == StorageKind::Network) {
      destination.stepped = SentOnFor(destination, calls);
    }
    if (guarded) destination.guard = GuardDestination(destination, destination.folder, calls);
  } catch (const CopyDataFailure& failure) {
    DiscardDestination(destination, calls);
    ThrowCannotCopy(source.path, path, failure);
  }
  return destination;
}

void ThrowCannotCopy(const std::string& from, const std::string& to, const std::string& reason) {
  throw ECopyError(CannotCopyMessage(from, to, reason));
}

void ThrowCannotCopy(const std::string& from, const std::string& to,
                     const CopyDataFailure& failure) {
  throw ECopyError(CannotCopyMessage(from, to, ReasonText(failure.errorNumber)),
                   FailureDetail(failure));
}

// RENAME_NOREPLACE leaves alone whatever was put under the destination's name during the copy.
// Where the file system refuses the flag (FUSE daemons that know no rename2, NFS), a hard link
// gives the name just as safely, the link refused where a name stands. Where there are no hard
// links either (FAT and exFAT through FUSE), the name is looked at and then given: such file
// systems keep no owners or permissions, so whoever could slip a file in between the two calls
// could as well replace any file there, and the user's own programs would have to make that very
// name in the same instant. Leaving a finished copy under its temporary name would instead fail
// every copy onto such a stick.
void GiveDestinationName(DestinationFile& destination, const SystemCalls& calls) {
  const int folder = destination.folder.get();
  const char* temporary = destination.temporary.c_str();
  const char* name = destination.name.c_str();
  if (calls.renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL) throw CopyDataFailure{errno, "renameat2"};
  if (calls.linkat(folder, temporary, folder, name, 0) == 0) {
    ThrowIfFailed(calls.unlinkat(folder, temporary, 0), "unlinkat");
    return;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
    throw CopyDataFailure{errno, "linkat"};
  struct stat entry {};
  if (calls.fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0)
    throw CopyDataFailure{EEXIST, "fstatat"};
  if (errno != ENOENT) throw CopyDataFailure{errno, "fstatat"};
  ThrowIfFailed(calls.renameat2(folder, temporary, folder, name, 0), "renameat2");
}

Discarded DiscardDestination(DestinationFile& destination, const SystemCalls& calls) noexcept {
  if (destination.created) return RemoveCreated(destination, calls);
  // Emptied only once it was found safe to empty: the held descriptor is made after that.
  if (destination.held.get() < 0) return {Discarded::Failed, EBADF};
  if (calls.ftruncate(destination.held.get(), 0) != 0) return {Discarded::Failed, errno};
  return {Discarded::Emptied};
}

void KeepDestination(DestinationFile& destination) noexcept { destination.guard = CopyGuard(); }

}  // namespace measure
