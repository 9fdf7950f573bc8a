// The leases that tell whether a file is open elsewhere, given back once they have told it.
#include "measure/posix/other_openers.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <cerrno>
#include <csignal>

#include "measure/posix/file_system_kinds.h"

namespace measure {
namespace {

// A lease taken only for what its grant tells, and given back at once.
bool LeaseGranted(int fd, int type, const SystemCalls& calls) {
  return Lease(fd, type, calls).Refusal() == 0;
}

}  // namespace

Lease::Lease(int fd, int type, const SystemCalls& calls)
    : leaseBreak_(SIGIO, calls), fd_(fd), calls_(calls) {
  if (calls_.fcntl(fd_, F_SETLEASE, type) != 0) refusal_ = errno;
}

Lease::~Lease() {
  if (refusal_ == 0) calls_.fcntl(fd_, F_SETLEASE, F_UNLCK);
}

// A write lease is granted only while no other descriptor has the file open,
// which is how we tell that the file is not in use elsewhere (nothing is
// returned where it is). Where the kernel refuses leases for another reason (someone else's
// file, a file system without leases) that check is not available and the open
// goes ahead. The clients of NFS and SMB refuse a lease the server did not back
// as they refuse a file open elsewhere, and an NFS server seldom backs a write
// lease on a file opened for reading, so there a refusal tells nothing; but NFS
// grants a read lease only while nobody writes the file, through the server or
// here.
std::optional<OtherOpeners> OtherOpenersOf(int fd, const SystemCalls& calls) {
  const int refusal = Lease(fd, F_WRLCK, calls).Refusal();
  if (refusal == 0) return OtherOpeners::None;
  if (refusal != EAGAIN) return OtherOpeners::Unknown;
  struct statfs fileSystem {};
  if (calls.fstatfs(fd, &fileSystem) != 0 || !LeasesNeedTheServer(fileSystem)) {
    return std::nullopt;
  }
  if (!ReadLeasesMeanNoWriter(fileSystem)) return OtherOpeners::Unknown;
  return LeaseGranted(fd, F_RDLCK, calls) ? OtherOpeners::NoWriter : OtherOpeners::Unknown;
}

}  // namespace measure
