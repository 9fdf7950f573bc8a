// What a lease tells of the other programs that have a file open, and the lease held meanwhile.
#pragma once

#include <optional>

#include "measure/posix/defused_signal.h"
#include "measure/posix/system_calls.h"

namespace measure {

/// What opening the source learnt of the other programs that have it open.
enum class OtherOpeners {
  None,      ///< none: a write lease was granted, here and, on a share, by its server
  NoWriter,  ///< none writes it, here or through the NFS server; readers may
  Unknown,   ///< the system could not tell
};

/// A lease on an open file, held from its making to its end where granted: a write lease is
/// granted only while no other descriptor has the file open, and while it is held another
/// program's open waits for it, or fails where non-blocking.
class Lease {
 public:
  /// Asks for the lease (F_WRLCK or F_RDLCK) on fd.
  Lease(int fd, int type, const SystemCalls& calls);
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  /// Gives a granted lease back.
  ~Lease();

  /// 0 where the lease is held, else the errno of the refusal.
  int Refusal() const { return refusal_; }

 private:
  // Another opener makes the kernel signal the holder with SIGIO, whose default would end the
  // program: defused before the lease is asked for, and until it is given back.
  DefusedSignal leaseBreak_;
  int fd_;
  int refusal_ = 0;
  const SystemCalls& calls_;
};

/// What the leases on the open fd tell of the other programs that have its file open; nullopt
/// where it is open elsewhere.
std::optional<OtherOpeners> OtherOpenersOf(int fd, const SystemCalls& calls);

}  // namespace measure
