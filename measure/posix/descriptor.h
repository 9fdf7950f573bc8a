// An owned file descriptor, closed exactly once whichever way its scope ends, and its file's name.
#pragma once

#include <string>

#include "measure/posix/system_calls.h"

namespace measure {

/// Owns an open descriptor (or -1, none) and closes it at the end of its scope, through the calls
/// it was given.
class Descriptor {
 public:
  /// Takes over fd; a negative value owns nothing.
  explicit Descriptor(int fd, const SystemCalls& calls = RealSystemCalls())
      : fd_(fd), calls_(&calls) {}
  /// Takes over the other's descriptor, leaving it owning none.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_), calls_(other.calls_) { other.fd_ = -1; }
  /// Closes what it owned and takes over the other's descriptor.
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) calls_->close(fd_);
      fd_ = other.fd_;
      calls_ = other.calls_;
      other.fd_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) calls_->close(fd_);
  }

  /// The descriptor, still owned.
  int get() const { return fd_; }

  /// Gives up ownership: the caller closes the returned descriptor.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
  const SystemCalls* calls_;
};

/// The name through which the kernel opens again the very file an open descriptor stands for.
inline std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace measure
