// The contenders: our copy through the very function the copy run calls, and the usual tools.
#include "contenders.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "bench/common/process.h"
#include "measure/file_system.h"
#include "measure/posix/descriptor.h"
#include "measure/posix/posix_file_system.h"

namespace bench {
namespace {

constexpr std::size_t kLoopBuffer = std::size_t{1} << 20;
// What cp asks copy_file_range for: the largest count in whole GiB, as strace shows it.
constexpr std::size_t kWholeFile = (std::numeric_limits<ssize_t>::max() >> 30) << 30;

[[noreturn]] void ThrowSystemError(const std::string& what, const std::filesystem::path& path) {
  throw Failure(what + " " + path.string() + ": " + std::strerror(errno));
}

// Opens the path or throws with the system's reason.
measure::Descriptor Open(const std::filesystem::path& path, int flags) {
  measure::Descriptor descriptor(::open(path.c_str(), flags, 0644));
  if (descriptor.get() < 0) ThrowSystemError("cannot open", path);
  return descriptor;
}

// The plain copy a program would write by hand: one buffer, read, write, repeat.
void ReadWriteLoop(const std::filesystem::path& from, const std::filesystem::path& to) {
  const measure::Descriptor in = Open(from, O_RDONLY | O_CLOEXEC);
  const measure::Descriptor out = Open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  const auto buffer = std::make_unique<char[]>(kLoopBuffer);
  for (ssize_t got; (got = ::read(in.get(), buffer.get(), kLoopBuffer)) != 0;) {
    if (got < 0) ThrowSystemError("cannot read", from);
    for (ssize_t done = 0; done < got;) {
      const ssize_t written =
          ::write(out.get(), buffer.get() + done, static_cast<std::size_t>(got - done));
      if (written < 0) ThrowSystemError("cannot write", to);
      done += written;
    }
  }
}

// cp's copy of one file within a file system, as strace shows it: the source opened, the
// destination created, sequential reading advised, then copy_file_range asked for everything
// until it returns 0.
void CopyAsCpCalls(const std::filesystem::path& from, const std::filesystem::path& to) {
  const measure::Descriptor in = Open(from, O_RDONLY | O_CLOEXEC);
  const measure::Descriptor out = Open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  for (ssize_t copied;
       (copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kWholeFile, 0)) != 0;) {
    if (copied < 0) ThrowSystemError("cannot copy_file_range", from);
  }
}

// One file copied by the copy run's own steps: the source opened and sized,
// the destination created, the data moved.
void CopyAsTheRunDoes(const std::filesystem::path& from, const std::filesystem::path& to,
                      const measure::SystemCalls& calls) {
  measure::PosixFileSystem fileSystem(calls);
  const std::unique_ptr<measure::Source> source = fileSystem.OpenSource(from);
  const std::unique_ptr<measure::Destination> destination = fileSystem.OpenDestination(to, *source);
  fileSystem.CopyFile(*source, *destination, source->Size() + 1);
}

ssize_t RefusedSendFile(int, int, off_t*, std::size_t) {
  errno = EINVAL;
  return -1;
}

// The copy of one file onto one destination, made for each file in turn.
using CopyOne = std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

std::function<void(const Contender::Files&, const std::filesystem::path&)> OneByOne(CopyOne copy) {
  return [copy](const Contender::Files& sources, const std::filesystem::path& folder) {
    for (const auto& source : sources) copy(source, folder / source.filename());
  };
}

void RunCp(const Contender::Files& sources, const std::filesystem::path& folder) {
  std::vector<std::string> argv = {"cp"};
  for (const auto& source : sources) argv.push_back(source.string());
  argv.push_back(folder.string());
  RunCommand(argv);
}

}  // namespace

std::vector<Contender> StandardContenders() {
  return {
      {"luminaka (sendfile)", "", OneByOne([](const auto& from, const auto& to) {
         CopyAsTheRunDoes(from, to, measure::RealSystemCalls());
       })},
      {"cp", "cp", RunCp},
      {"dd bs=1M", "dd", OneByOne([](const auto& from, const auto& to) {
         RunCommand({"dd", "if=" + from.string(), "of=" + to.string(), "bs=1M", "status=none"});
       })},
      {"std::filesystem::copy_file", "",
       OneByOne([](const auto& from, const auto& to) { std::filesystem::copy_file(from, to); })},
      {"read/write, 1 MiB buffer", "", OneByOne(ReadWriteLoop)},
  };
}

Contender FallbackContender() {
  return {"luminaka, read/write fall-back", "", OneByOne([](const auto& from, const auto& to) {
            static const measure::SystemCalls calls = [] {
              measure::SystemCalls refused = measure::RealSystemCalls();
              refused.sendFile = RefusedSendFile;
              return refused;
            }();
            CopyAsTheRunDoes(from, to, calls);
          })};
}

Contender CpCallsContender() { return {"cp's calls in this process", "", OneByOne(CopyAsCpCalls)}; }

}  // namespace bench
