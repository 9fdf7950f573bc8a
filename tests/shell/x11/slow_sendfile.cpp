// A preloaded sendfile that makes a copy slow on purpose: each call moves at most one MiB and
// first sleeps for SLOW_SENDFILE_MS milliseconds. The copy still moves every byte.
#include <dlfcn.h>
#include <sys/sendfile.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr std::size_t kMostPerCall = 1 << 20;

using SendfileCall = ssize_t (*)(int, int, off_t*, std::size_t);

ssize_t SlowSendfile(const char* name, int outFd, int inFd, off_t* offset, std::size_t count) {
  static const auto real = reinterpret_cast<SendfileCall>(dlsym(RTLD_NEXT, name));
  const char* delay = std::getenv("SLOW_SENDFILE_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(delay != nullptr ? std::atol(delay) : 0));
  return real(outFd, inFd, offset, std::min(count, kMostPerCall));
}

}  // namespace

extern "C" ssize_t sendfile(int outFd, int inFd, off_t* offset, std::size_t count) {
  return SlowSendfile("sendfile", outFd, inFd, offset, count);
}

extern "C" ssize_t sendfile64(int outFd, int inFd, off_t* offset, std::size_t count) {
  return SlowSendfile("sendfile64", outFd, inFd, offset, count);
}
