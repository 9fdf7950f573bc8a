// Opening the source: a regular file, not open elsewhere, read through the one descriptor sized.
#include "measure/posix/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <cerrno>
#include <csignal>
#include <optional>

#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/cache_holder.h"
#include "measure/posix/copy_failure.h"
#include "measure/posix/other_openers.h"

namespace measure {
namespace {

SourceInfo InfoOf(const struct stat& status) {
  return {static_cast<std::int64_t>(status.st_size),
          status.st_dev,
          status.st_ino,
          status.st_nlink,
          status.st_mtim,
          static_cast<mode_t>(status.st_mode & 0777)};
}

}  // namespace

SourceFile OpenSource(const std::string& path, const SystemCalls& calls,
                      const std::string& systemRoot) {
  // Non-blocking, so that a FIFO or a device never hangs the window.
  Descriptor file(calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0), calls);
  if (file.get() < 0) throw EFOpenError(CannotOpenMessage(path));
  struct stat status {};
  if (calls.fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    throw EFOpenError(CannotOpenMessage(path));
  const std::optional<OtherOpeners> openers = OtherOpenersOf(file.get(), calls);
  if (!openers) throw EFOpenError(CannotOpenMessage(path));
  // A regular file: from here on the descriptor reads like any other.
  const int flags = calls.fcntl(file.get(), F_GETFL, 0);
  if (flags < 0 || calls.fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw EFOpenError(CannotOpenMessage(path));
  }
  SourceFile source;
  source.storage = StorageOfFile(file.get(), calls, systemRoot);
  source.path = path;
  source.descriptor = std::move(file);
  source.info = InfoOf(status);
  source.openers = *openers;
  return source;
}

// Another program may just have written the file: its pages are dirty, and
// only clean pages can be dropped. File systems that cannot sync a file this
// way hold nothing back for it to write.
void DropCachedSource(const SourceFile& source, const SystemCalls& calls) {
  if (source.storage.kind == StorageKind::Internal) return;
  const int fd = source.descriptor.get();
  if (calls.fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOSYS &&
      errno != EOPNOTSUPP && errno != EBADF) {
    throw CopyDataFailure{errno, "fdatasync"};
  }
  // The kernel may keep pages all the same: the copy then reads them from memory, and the figure
  // comes out faster than the device, but the copy is whole. So a refusal is not an error.
  (void)calls.fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  // A FUSE daemon reads its file system through the device node, a disk image or the file it
  // mirrors, and a loop device without direct I/O reads its backing file, through a cache of
  // their own, which then holds the file's data a second time. Reading a device node takes the
  // right to open it, which an ordinary user seldom has: the drop is then left out, and the copy
  // may read what was read earlier from memory.
  for (const std::string& holder : source.storage.cacheHolders) {
    DropHolderCache(OpenCacheHolder(holder, calls), calls);
  }
}

nlink_t LinkCount(const SourceFile& source, const SystemCalls& calls) {
  struct stat status {};
  if (calls.fstat(source.descriptor.get(), &status) != 0) return source.info.links;
  return status.st_nlink;
}

}  // namespace measure
