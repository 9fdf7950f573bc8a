// The restore: a hard link from the held descriptor, or the source's data written out again.
#include "measure/source_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <limits>

#include "measure/copy_stop.h"
#include "measure/errors.h"
#include "measure/file_identity.h"
#include "measure/messages.h"
#include "measure/whole_file_copy.h"

namespace measure {
namespace {

void Check(int result) {
  if (result != 0) throw CopyDataFailure{errno};
}

// Writes the held source out again under its own name, with its permission
// bits and modification time: the only copy of its data left is our descriptor.
void RewriteSource(const SourceFile& source, const SystemCalls& calls) {
  Descriptor file(calls.open(source.path.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                             source.info.permissions));
  if (file.get() < 0) throw CopyDataFailure{errno};
  if (calls.lseek(source.descriptor.get(), 0, SEEK_SET) != 0) throw CopyDataFailure{errno};
  const CopyStop never;
  CopyData(source.descriptor.get(), file.get(), std::numeric_limits<std::int64_t>::max(), calls,
           never);
  const timespec times[2] = {{0, UTIME_OMIT}, source.info.modified};
  Check(calls.fchmod(file.get(), source.info.permissions));
  Check(calls.futimens(file.get(), times));
  Check(calls.fsync(file.get()));
  Check(calls.close(file.Release()));
}

}  // namespace

std::string RestoreSource(const SourceFile& source, const std::string& removedPath,
                          const SystemCalls& calls) {
  struct stat entry {};
  // Where the source's own name survived, the removal took another of its
  // names, and a hard link from the descriptor gives it back; where it did not,
  // the source's own name comes back, as a link while the file has a name
  // anywhere, else with its data written out again.
  const bool ownNameKept = calls.lstat(source.path.c_str(), &entry) == 0 &&
                           SameFile(entry, source.info.device, source.info.inode);
  const std::string& name = ownNameKept ? removedPath : source.path;
  try {
    if (LinkCount(source, calls) > 0) {
      Check(calls.linkat(AT_FDCWD, DescriptorPath(source.descriptor.get()).c_str(), AT_FDCWD,
                         name.c_str(), AT_SYMLINK_FOLLOW));
    } else {
      RewriteSource(source, calls);
    }
  } catch (const CopyDataFailure& failure) {
    throw ECopyError(SourceNotRestoredMessage(removedPath, name, ReasonText(failure.errorNumber)));
  }
  return name;
}

}  // namespace measure
