// The source's identity across names and mounts.
#include "measure/posix/file_identity.h"

namespace measure {
namespace {

bool SameTime(const timespec& first, const timespec& second) {
  return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

}  // namespace

bool SameFile(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

// The same inode of the same device is the same file. A second mount can show
// one file under another device number (the upper folder of an overlay against
// its merged view, a FUSE mirror); there the inode number, the size and the
// modification time to the nanosecond still agree. A mirror that numbers its
// inodes itself keeps only the size and the time, which a copy that kept its
// time has too: such a file may be the source, and may be another.
Likeness LikenessTo(const struct stat& status, const SourceInfo& source) {
  if (SameFile(status, source.device, source.inode)) return Likeness::Source;
  if (status.st_size != source.size || !SameTime(status.st_mtim, source.modified)) {
    return Likeness::Other;
  }
  return status.st_ino == source.inode ? Likeness::Source : Likeness::Lookalike;
}

}  // namespace measure
