// The file-system port over POSIX.
#include "measure/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <limits>

#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/storage_kind.h"
#include "measure/whole_file_copy.h"

namespace measure {
namespace {

[[noreturn]] void ThrowCannotOpen(const std::string& path) {
  throw EFOpenError(FormatMessage(kCannotOpenMessage, {path}));
}

[[noreturn]] void ThrowCannotCopy(const std::string& from, const std::string& to,
                                  const std::string& reason) {
  throw ECopyError(FormatMessage(kCannotCopyMessage, {from, to, reason}));
}

// A write lease is granted only while no other descriptor has the file open,
// which is how we tell that the file is not in use elsewhere. Where the kernel
// refuses leases for another reason (someone else's file, a file system
// without leases) that check is not available and the open goes ahead. While
// we hold the lease, another opener makes the kernel signal us with SIGIO,
// whose default action would end the program; for that short time it is ignored.
bool HeldOpenElsewhere(int fd) {
  const IgnoredSignal ignoreBreak(SIGIO);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return errno == EAGAIN;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return false;
}

SourceInfo InfoOf(const struct stat& status) {
  return {static_cast<std::int64_t>(status.st_size),
          status.st_dev,
          status.st_ino,
          status.st_nlink,
          status.st_mtim,
          static_cast<mode_t>(status.st_mode & 0777)};
}

bool SameTime(const timespec& first, const timespec& second) {
  return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

// The same inode of the same device is the same file. A second mount can show
// one file under another device number (the upper folder of an overlay against
// its merged view, a FUSE mirror); there the inode number, the size and the
// modification time to the nanosecond still agree.
bool IsSource(const struct stat& status, const SourceInfo& source) {
  if (status.st_ino != source.inode) return false;
  return status.st_dev == source.device ||
         (status.st_size == source.size && SameTime(status.st_mtim, source.modified));
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The data of a FUSE file goes to its daemon, which writes it into the
// device's own cache: only a sync carries it on from there.
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;

// The folder whose entry names the path, as it was resolved for the file.
std::string FolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

// Writes the held source out again under its own name, with its permission
// bits and modification time: the only copy of its data left is our descriptor.
void RewriteSource(const SourceFile& source, const SystemCalls& calls) {
  Descriptor file(calls.open(source.path.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                             source.info.permissions));
  if (file.get() < 0) throw CopyDataFailure{errno};
  if (::lseek(source.descriptor.get(), 0, SEEK_SET) != 0) throw CopyDataFailure{errno};
  const CopyStop never;
  CopyData(source.descriptor.get(), file.get(), std::numeric_limits<std::int64_t>::max(), calls,
           never);
  const timespec times[2] = {{0, UTIME_OMIT}, source.info.modified};
  if (::fchmod(file.get(), source.info.permissions) != 0 || ::futimens(file.get(), times) != 0 ||
      ::fsync(file.get()) != 0 || calls.close(file.Release()) != 0) {
    throw CopyDataFailure{errno};
  }
}

}  // namespace

SourceFile PosixFileSystem::OpenForSize(const std::string& path) {
  // Non-blocking, so that a FIFO or a device never hangs the window.
  Descriptor file(calls_.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  if (file.get() < 0) ThrowCannotOpen(path);
  struct stat status {};
  if (calls_.fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) ThrowCannotOpen(path);
  if (HeldOpenElsewhere(file.get())) ThrowCannotOpen(path);
  // A regular file: from here on the descriptor reads like any other.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowCannotOpen(path);
  return {path, std::move(file), InfoOf(status)};
}

DestinationKind PosixFileSystem::ExamineDestination(const std::string& path,
                                                    const SourceFile& source) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return DestinationKind::None;
  struct stat target = entry;
  // A link that leads nowhere is only a name, and goes like a file.
  if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &target) != 0) {
    return DestinationKind::Replaceable;
  }
  if (S_ISDIR(target.st_mode)) return DestinationKind::Folder;
  if (!S_ISREG(target.st_mode)) return DestinationKind::Special;
  return IsSource(target, source.info) ? DestinationKind::Source : DestinationKind::Replaceable;
}

void PosixFileSystem::DeleteFile(const std::string& path) { ::unlink(path.c_str()); }

nlink_t PosixFileSystem::LinkCount(const SourceFile& source) {
  struct stat status {};
  if (calls_.fstat(source.descriptor.get(), &status) != 0) return source.info.links;
  return status.st_nlink;
}

std::string PosixFileSystem::RestoreSource(const SourceFile& source,
                                           const std::string& removedPath) {
  struct stat entry {};
  // Where the source's own name survived, the removal took another of its
  // names, and a hard link from the descriptor gives it back; where it did not,
  // the source's own name comes back, as a link while the file has a name
  // anywhere, else with its data written out again.
  const bool ownNameKept = ::lstat(source.path.c_str(), &entry) == 0 &&
                           entry.st_dev == source.info.device && entry.st_ino == source.info.inode;
  const std::string& name = ownNameKept ? removedPath : source.path;
  try {
    if (LinkCount(source) > 0) {
      if (::linkat(AT_FDCWD, DescriptorPath(source.descriptor.get()).c_str(), AT_FDCWD,
                   name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        throw CopyDataFailure{errno};
      }
    } else {
      RewriteSource(source, calls_);
    }
  } catch (const CopyDataFailure& failure) {
    throw ECopyError(FormatMessage(kSourceNotRestoredMessage,
                                   {removedPath, name, ReasonText(failure.errorNumber)}));
  }
  return name;
}

DestinationFile PosixFileSystem::OpenDestination(const std::string& path,
                                                 const SourceFile& source) {
  DestinationFile destination;
  destination.path = path;
  const int created =
      calls_.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  source.info.permissions);
  if (created < 0 && errno != EEXIST) ThrowCannotCopy(source.path, path, ReasonText(errno));
  destination.created = created >= 0;
  destination.descriptor = Descriptor(created >= 0 ? created : OpenExisting(path, source));
  try {
    struct stat status {};
    if (calls_.fstat(destination.descriptor.get(), &status) != 0) throw CopyDataFailure{errno};
    destination.device = status.st_dev;
    destination.inode = status.st_ino;
    destination.spare = Descriptor(::fcntl(destination.descriptor.get(), F_DUPFD_CLOEXEC, 0));
    if (destination.spare.get() < 0) throw CopyDataFailure{errno};
    // Emptied only now that it is known to be a file of the user's own.
    if (!destination.created && ::ftruncate(destination.descriptor.get(), 0) != 0) {
      throw CopyDataFailure{errno};
    }
    destination.writeThrough = WriteThroughFor(destination);
  } catch (const CopyDataFailure& failure) {
    DiscardDestination(destination);
    ThrowCannotCopy(source.path, path, ReasonText(failure.errorNumber));
  }
  return destination;
}

int PosixFileSystem::OpenExisting(const std::string& path, const SourceFile& source) {
  // An O_PATH descriptor stands for the entry itself: it opens no device, waits
  // on no FIFO and follows no link, and all checks are made on it.
  const Descriptor entry(calls_.open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  if (entry.get() < 0) ThrowCannotCopy(source.path, path, ReasonText(errno));
  struct stat status {};
  if (calls_.fstat(entry.get(), &status) != 0) {
    ThrowCannotCopy(source.path, path, ReasonText(errno));
  }
  if (S_ISLNK(status.st_mode)) ThrowCannotCopy(source.path, path, kSymbolicLinkReason);
  if (!S_ISREG(status.st_mode)) ThrowCannotCopy(source.path, path, kNotARegularFileReason);
  // Seen through a mirror that numbers its inodes itself, the source differs
  // only in the inode number; a file of its size and time is not emptied.
  if (IsSource(status, source.info) ||
      (status.st_size == source.info.size && SameTime(status.st_mtim, source.info.modified))) {
    throw ECopyError(FormatMessage(kSameFileMessage, {path}));
  }
  if (status.st_nlink != 1) ThrowCannotCopy(source.path, path, kOtherNamesReason);
  if (status.st_uid != ::geteuid()) ThrowCannotCopy(source.path, path, kOtherOwnerReason);
  // Reopened through our own descriptor: what is written is the entry just
  // checked, whatever its name stands for by now.
  const int file =
      calls_.open(DescriptorPath(entry.get()).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (file < 0) ThrowCannotCopy(source.path, path, ReasonText(errno));
  return file;
}

std::optional<WriteThrough> PosixFileSystem::WriteThroughFor(const DestinationFile& destination) {
  if (!OnExternalStorage(destination.device, systemRoot_)) return std::nullopt;
  WriteThrough through;
  struct statfs fileSystem {};
  if (calls_.fstatfs(destination.descriptor.get(), &fileSystem) != 0) throw CopyDataFailure{errno};
  if (fileSystem.f_type == kFuseMagic) through.flush = StepFlush::Sync;
  // Where the folder cannot be read, the file system is synced instead.
  through.folder = Descriptor(calls_.open(FolderOf(destination.path).c_str(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0));
  return through;
}

std::int64_t PosixFileSystem::CopyFile(const SourceFile& source, DestinationFile& destination,
                                       std::int64_t limit) {
  const CopyStop::Copying copying(stop_);
  try {
    const int in = source.descriptor.get();
    const int out = destination.descriptor.get();
    const std::int64_t copied =
        destination.writeThrough
            ? CopyWrittenThrough(in, out, limit, *destination.writeThrough, calls_, stop_)
            : CopyData(in, out, limit, calls_, stop_);
    // A write error on a network share can show only when the file is closed.
    if (calls_.close(destination.descriptor.Release()) != 0 && errno != EINTR) {
      throw CopyDataFailure{errno};
    }
    if (destination.writeThrough) {
      SyncName(*destination.writeThrough, destination.spare.get(), calls_);
    }
    return copied;
  } catch (const CopyDataFailure& failure) {
    // Whatever the interrupted call reported, the copy ended because it was asked to.
    if (stop_.Requested()) {
      throw ECopyStopped(
          FormatMessage(destination.created ? kCopyStoppedMessage : kCopyStoppedEmptiedMessage,
                        {destination.path}));
    }
    ThrowCannotCopy(source.path, destination.path, ReasonText(failure.errorNumber));
  }
}

// The spare descriptor stays open until the destination is dropped, while the
// copy closes the other. Only the size is asked for, and only as the kernel
// holds it: a network file system would otherwise write the copy's data out to
// its server at every look, and change what is being measured.
std::int64_t PosixFileSystem::WrittenSize(const DestinationFile& destination) noexcept {
  if (destination.writeThrough) return destination.writeThrough->onDevice->load();
  struct statx status {};
  if (::statx(destination.spare.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_SIZE,
              &status) != 0 ||
      (status.stx_mask & STATX_SIZE) == 0) {
    return -1;
  }
  return static_cast<std::int64_t>(status.stx_size);
}

void PosixFileSystem::DiscardDestination(DestinationFile& destination) noexcept {
  if (destination.created) {
    // Only the file this run created goes; something put in its place is not ours.
    struct stat entry {};
    if (::lstat(destination.path.c_str(), &entry) == 0 && entry.st_dev == destination.device &&
        entry.st_ino == destination.inode) {
      ::unlink(destination.path.c_str());
    }
    return;
  }
  // Emptied on a best-effort basis: the run already fails with its own error,
  // which says more than a failed truncation would.
  if (destination.spare.get() >= 0) (void)!::ftruncate(destination.spare.get(), 0);
}

}  // namespace measure
