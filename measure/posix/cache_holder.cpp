// The caches between a file and its device, each opened only once it is known to be a file, a
// block device or a folder: opening some other device can start what it drives.
#include "measure/posix/cache_holder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

#include "measure/posix/copy_failure.h"

namespace measure {

CacheHolder OpenCacheHolder(const std::string& path, const SystemCalls& calls) {
  // An O_PATH descriptor opens nothing it names; the checks are made on it, and
  // what is opened for reading is the entry checked.
  const Descriptor entry(calls.open(path.c_str(), O_PATH | O_CLOEXEC, 0), calls);
  struct stat status {};
  if (entry.get() < 0 || calls.fstat(entry.get(), &status) != 0) return {};
  const bool folder = S_ISDIR(status.st_mode);
  if (!folder && !S_ISBLK(status.st_mode) && !S_ISREG(status.st_mode)) return {};
  return {Descriptor(calls.open(DescriptorPath(entry.get()).c_str(),
                                O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0),
                     calls),
          folder};
}

// What was written through it and is held dirty stays unless written first.
void DropHolderCache(const CacheHolder& holder, const SystemCalls& calls) noexcept {
  if (holder.descriptor.get() < 0 || holder.folder) return;
  (void)calls.fdatasync(holder.descriptor.get());
  (void)calls.fadvise(holder.descriptor.get(), 0, 0, POSIX_FADV_DONTNEED);
}

// A folder stands for the file system that a daemon wrote somewhere in: the
// whole of it is synced. A file system that cannot sync holds nothing back.
void SyncCacheHolder(const CacheHolder& holder, const SystemCalls& calls) {
  const int fd = holder.descriptor.get();
  if (fd < 0) return;
  if ((holder.folder ? calls.syncfs(fd) : calls.fdatasync(fd)) == 0) return;
  if (errno != EINVAL && errno != EROFS && errno != ENOSYS && errno != EOPNOTSUPP) {
    throw CopyDataFailure{errno, holder.folder ? "syncfs" : "fdatasync"};
  }
}

}  // namespace measure
