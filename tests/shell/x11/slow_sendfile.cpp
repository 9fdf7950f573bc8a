// A preloaded sendfile that makes a copy slow on purpose: each call moves at most one MiB and
// first waits for SLOW_SENDFILE_MS milliseconds. The copy still moves every byte. The wait is one
// kernel call that a signal cuts short, as it cuts short a long sendfile: the call then fails
// with EINTR, having moved nothing.
#include <dlfcn.h>
#include <sys/sendfile.h>
#include <sys/types.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::size_t kMostPerCall = 1 << 20;

using SendfileCall = ssize_t (*)(int, int, off_t*, std::size_t);

ssize_t SlowSendfile(const char* name, int outFd, int inFd, off_t* offset, std::size_t count) {
  static const auto real = reinterpret_cast<SendfileCall>(dlsym(RTLD_NEXT, name));
  const char* delay = std::getenv("SLOW_SENDFILE_MS");
  const long milliseconds = delay != nullptr ? std::atol(delay) : 0;
  const timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
  if (::nanosleep(&wait, nullptr) != 0) return -1;  // errno is EINTR
  return real(outFd, inFd, offset, std::min(count, kMostPerCall));
}

}  // namespace

extern "C" ssize_t sendfile(int outFd, int inFd, off_t* offset, std::size_t count) {
  return SlowSendfile("sendfile", outFd, inFd, offset, count);
}

extern "C" ssize_t sendfile64(int outFd, int inFd, off_t* offset, std::size_t count) {
  return SlowSendfile("sendfile64", outFd, inFd, offset, count);
}
