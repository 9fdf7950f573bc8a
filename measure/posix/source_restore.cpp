// The restore: a hard link from the held descriptor, or the source's data written out again.
#include "measure/posix/source_restore.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <limits>

#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/copy_stop.h"
#include "measure/posix/defused_signal.h"
#include "measure/posix/file_identity.h"
#include "measure/posix/whole_file_copy.h"

namespace measure {
namespace {

// The file-size limit at its hard limit while this object lives, the soft one
// restored afterwards. The soft limit is the user's own choice of a ceiling for
// what the program writes, but no reason to lose the only copy of a file.
class RaisedFileSizeLimit {
 public:
  explicit RaisedFileSizeLimit(const SystemCalls& calls) : calls_(calls) {
    if (calls_.getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
    const rlimit raised{previous_.rlim_max, previous_.rlim_max};
    raised_ = calls_.setrlimit(RLIMIT_FSIZE, &raised) == 0;
  }
  RaisedFileSizeLimit(const RaisedFileSizeLimit&) = delete;
  RaisedFileSizeLimit& operator=(const RaisedFileSizeLimit&) = delete;
  ~RaisedFileSizeLimit() {
    if (raised_) calls_.setrlimit(RLIMIT_FSIZE, &previous_);
  }

 private:
  const SystemCalls& calls_;
  rlimit previous_{};
  bool raised_ = false;
};

// Writes the held source out again under its own name, with its permission
// bits and modification time: the only copy of its data left is our descriptor.
// Where even the hard file-size limit is below its size, the write fails with
// EFBIG instead of the limit's signal ending the program, and the user is told
// which name is lost.
void RewriteSource(const SourceFile& source, const SystemCalls& calls) {
  const RaisedFileSizeLimit limit(calls);
  const DefusedSignal fileSizeSignal(SIGXFSZ, calls);
  Descriptor file(calls.open(source.path.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                             source.info.permissions),
                  calls);
  if (file.get() < 0) throw CopyDataFailure{errno, "open"};
  if (calls.lseek(source.descriptor.get(), 0, SEEK_SET) != 0) throw CopyDataFailure{errno, "lseek"};
  const CopyStop never(calls);
  CopyData(source.descriptor.get(), file.get(), std::numeric_limits<std::int64_t>::max(), calls,
           never);
  const timespec times[2] = {{0, UTIME_OMIT}, source.info.modified};
  ThrowIfFailed(calls.fchmod(file.get(), source.info.permissions), "fchmod");
  ThrowIfFailed(calls.futimens(file.get(), times), "futimens");
  ThrowIfFailed(calls.fsync(file.get()), "fsync");
  ThrowIfFailed(calls.close(file.Release()), "close");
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
      ThrowIfFailed(calls.linkat(AT_FDCWD, DescriptorPath(source.descriptor.get()).c_str(),
                                 AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW),
                    "linkat");
    } else {
      RewriteSource(source, calls);
    }
  } catch (const CopyDataFailure& failure) {
    throw ECopyError(SourceNotRestoredMessage(removedPath, name, ReasonText(failure.errorNumber)),
                     FailureDetail(failure));
  }
  return name;
}

}  // namespace measure
