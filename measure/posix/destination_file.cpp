// The destination over the system calls: examined by name, then decided on open descriptors.
#include "measure/posix/destination_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/file_identity.h"
#include "measure/posix/storage_kind.h"
#include "measure/posix/whole_file_copy.h"

namespace measure {
namespace {

// A smaller copy onto an internal disk is over within a fraction of a second, about as soon as
// its watcher process would have started (a millisecond or so): only longer copies, and every
// copy onto external storage, are guarded.
constexpr std::int64_t kGuardedFrom = std::int64_t{256} << 20;

// The folder whose entry names the path, looked up once for all that needs it (the sync of the
// name, the watcher); -1 where it cannot be opened.
Descriptor OpenFolderOf(const std::string& path, const SystemCalls& calls) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string name = folder.empty() ? "." : folder.string();
  return Descriptor(calls.open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0), calls);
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
WriteThrough WriteThroughFor(const DestinationFile& destination, const Storage& storage,
                             const Descriptor& folder, const SystemCalls& calls) {
  WriteThrough through;
  struct statfs fileSystem {};
  if (calls.fstatfs(destination.descriptor.get(), &fileSystem) != 0) throw CopyDataFailure{errno};
  // A step written back lands in the cache of a FUSE daemon's device node or of
  // a loop device's backing file, which only a sync carries on to the device.
  through.flush = storage.cacheHolders.empty() ? StepFlushFor(fileSystem) : StepFlush::Sync;
  for (const std::string& holder : storage.cacheHolders) {
    through.holders.push_back(OpenCacheHolder(holder, calls));
  }
  if (folder.get() >= 0) {
    through.folder = Descriptor(calls.open(DescriptorPath(folder.get()).c_str(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0),
                                calls);
  }
  return through;
}

// How a copy onto a share reaches its server: its steps sent on as they are written, so that the
// page cache never holds the whole copy and the progress is what the server has; none where a
// FUSE daemon gets every write at once.
std::optional<WriteThrough> SentOnFor(const DestinationFile& destination,
                                      const SystemCalls& calls) {
  struct statfs fileSystem {};
  if (calls.fstatfs(destination.descriptor.get(), &fileSystem) != 0) throw CopyDataFailure{errno};
  if (!KeepsWritesUntilClose(fileSystem)) return std::nullopt;
  WriteThrough through;
  through.toServer = true;
  return through;
}

// A watcher that undoes the destination as DiscardDestination would: the file
// created goes while its name in the folder it was made in still stands for
// it, a file of the user's is emptied.
CopyGuard GuardDestination(const DestinationFile& destination, const Descriptor& folder,
                           const SystemCalls& calls) {
  GuardedCopy copy;
  copy.keep = destination.held.get();
  if (!destination.created) return GuardCopy(copy, calls);
  const std::string name = std::filesystem::path(destination.path).filename().string();
  struct stat ours {};
  struct stat entry {};
  // Where the folder is not where the file was made (renamed meanwhile), the
  // file can only be emptied.
  if (folder.get() >= 0 && calls.fstat(copy.keep, &ours) == 0 &&
      calls.fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(entry, ours.st_dev, ours.st_ino)) {
    copy.folder = folder.get();
    copy.name = name.c_str();
    copy.device = ours.st_dev;
    copy.inode = ours.st_ino;
  }
  // The watcher holds its own copy of the folder's descriptor from here on.
  return GuardCopy(copy, calls);
}

}  // namespace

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
  const int created =
      calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                 source.info.permissions);
  if (created < 0 && errno != EEXIST) ThrowCannotCopy(source.path, path, ReasonText(errno));
  destination.created = created >= 0;
  destination.descriptor =
      Descriptor(created >= 0 ? created : OpenExisting(path, source, calls), calls);
  try {
    destination.held =
        Descriptor(calls.fcntl(destination.descriptor.get(), F_DUPFD_CLOEXEC, 0), calls);
    if (destination.held.get() < 0) throw CopyDataFailure{errno};
    // Emptied only now that it is known to be a file of the user's own.
    if (!destination.created && calls.ftruncate(destination.descriptor.get(), 0) != 0) {
      throw CopyDataFailure{errno};
    }
    destination.fileSizeSignal.emplace(SIGXFSZ, calls);
    if (destination.fileSizeSignal->failure() != 0) {
      throw CopyDataFailure{destination.fileSizeSignal->failure()};
    }
    const Storage storage =
        StorageOfFile(destination.descriptor.get(), calls, systemRoot, &source.storage);
    const bool external = storage.kind == StorageKind::External;
    const bool guarded = external || source.info.size >= kGuardedFrom;
    const Descriptor folder =
        external || (guarded && destination.created) ? OpenFolderOf(path, calls) : Descriptor(-1);
    if (external) destination.writeThrough = WriteThroughFor(destination, storage, folder, calls);
    if (storage.kind == StorageKind::Network)
      destination.writeThrough = SentOnFor(destination, calls);
    if (guarded) destination.guard = GuardDestination(destination, folder, calls);
  } catch (const CopyDataFailure& failure) {
    DiscardDestination(destination, calls);
    ThrowCannotCopy(source.path, path, ReasonText(failure.errorNumber));
  }
  return destination;
}

void ThrowCannotCopy(const std::string& from, const std::string& to, const std::string& reason) {
  throw ECopyError(CannotCopyMessage(from, to, reason));
}

Discarded DiscardDestination(DestinationFile& destination, const SystemCalls& calls) noexcept {
  if (destination.created) {
    // Only the file this run created goes, told by a descriptor still held on
    // it (the copy closes its own): something put in its place is not ours.
    const int fd =
        destination.held.get() >= 0 ? destination.held.get() : destination.descriptor.get();
    struct stat ours {};
    if (calls.fstat(fd, &ours) != 0) return {Discarded::Failed, errno};
    struct stat entry {};
    if (calls.lstat(destination.path.c_str(), &entry) != 0) {
      return errno == ENOENT ? Discarded{Discarded::Replaced} : Discarded{Discarded::Failed, errno};
    }
    if (!SameFile(entry, ours.st_dev, ours.st_ino)) return {Discarded::Replaced};
    if (calls.unlink(destination.path.c_str()) != 0) return {Discarded::Failed, errno};
    return {Discarded::Removed};
  }
  // Emptied only once it was found safe to empty: the held descriptor is made after that.
  if (destination.held.get() < 0) return {Discarded::Failed, EBADF};
  if (calls.ftruncate(destination.held.get(), 0) != 0) return {Discarded::Failed, errno};
  return {Discarded::Emptied};
}

void KeepDestination(DestinationFile& destination) noexcept { destination.guard = CopyGuard(); }

}  // namespace measure
