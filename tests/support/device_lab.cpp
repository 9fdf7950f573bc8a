// Loop devices, mounts, the block throttle and an own memory cgroup, over the kernel's interfaces.
#include "device_lab.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "files.h"

// Builds kernel-backed test fixtures as scoped objects: a constructor asks the kernel for a mount,
// a loop device, a throttle rule or a memory cgroup and throws Refused on failure, and the
// destructor takes it back. FuseMount differs in that it only takes down a mount made elsewhere. A
// loop device's SysfsFolder() is what a Throttle needs to find the device number. DirtyMemoryPeak
// polls an OwnMemoryCgroup from its own thread, so the group must outlive it.
extern char** environ;

namespace support {
namespace {

namespace fs = std::filesystem;

const fs::path kMemoryCgroups = "/sys/fs/cgroup/memory";
constexpr const char* kWriteThrottleRules = "/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device";
constexpr const char* kReadThrottleRules = "/sys/fs/cgroup/blkio/blkio.throttle.read_bps_device";

// The memory cgroup this process is in, as /proc/self/cgroup tells ("4:memory:/a/b").
fs::path CurrentMemoryCgroup() {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    // For "4:memory:/a/b" the colons are at 1 and 8, so the text between them is "memory". The
    // match is exact; a line such as "0::/x" has an empty controller and is passed over.
    if (second == std::string::npos || line.substr(first + 1, second - first - 1) != "memory") {
      continue;
    }
    // The path in the line is absolute, and joining an absolute path would discard the left side;
    // without its leading slash, /a/b becomes /sys/fs/cgroup/memory/a/b.
    return kMemoryCgroups / fs::path(line.substr(second + 1)).relative_path();
  }
  throw Refused("no memory cgroup controller in /proc/self/cgroup");
}

// What cachestat(2) tells of a file's pages (Linux 6.5 on; the C library has no wrapper yet).
struct CacheRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end
};
struct CacheStat {
  std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};
constexpr long kCachestat = 451;

// Bytes of the open file's pages that are dirty or being written back; 0 where it cannot be told.
std::int64_t DirtyBytes(int fd) {
  CacheRange range;
  CacheStat stat{};
  // A negative descriptor is accepted, so the sampler can pass on files it failed to open.
  if (fd < 0 || ::syscall(kCachestat, fd, &range, &stat, 0) != 0) return 0;
  // The kernel counts pages: 3 dirty and 1 in write-back, at 4096 bytes each, give 16384.
  return static_cast<std::int64_t>((stat.dirty + stat.writeback) *
                                   static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
}

bool JoinCgroup(const fs::path& group) {
  std::ofstream procs(group / "cgroup.procs");
  procs << ::getpid() << '\n';
  // Writing the pid moves the process, and the kernel may refuse it. The flush makes the write
  // happen now, so the refusal shows in the stream's state before it is returned.
  procs.flush();
  return static_cast<bool>(procs);
}

}  // namespace

void EnterPrivateMountNamespace() {
  // Each program enters its own namespace once; its mounts vanish with it,
  // even when it ends early.
  static const std::string refusal = [] {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("no private mount namespace: unshare: ") + std::strerror(errno);
    }
    // A new namespace starts with copies that may still share mount events with the old one;
    // without this step our mounts could appear outside too.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  // The outcome of the single attempt is kept, so later calls throw the same text without trying
  // again.
  if (!refusal.empty()) throw Refused(refusal);
}

Mount::Mount(const std::string& source, const fs::path& target, const std::string& type,
             unsigned long flags, const std::string& options)
    : target_(target) {
  EnterPrivateMountNamespace();
  if (::mount(source.c_str(), target.c_str(), type.empty() ? nullptr : type.c_str(), flags,
              options.empty() ? nullptr : options.c_str()) != 0) {
    throw Refused("cannot mount " + (type.empty() ? source : type) + " on " + target.string() +
                  ": " + std::strerror(errno));
  }
}

Mount::~Mount() {
  // A busy mount refuses the plain unmount; the lazy one takes it out of the tree at once and
  // finishes when its last user is gone.
  if (::umount2(target_.c_str(), 0) != 0) ::umount2(target_.c_str(), MNT_DETACH);
}

void Mount::MakeReadOnly() {
  // With MS_BIND the remount changes the flags of this mount alone, not those of the file system
  // beneath it.
  if (::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    throw Refused("cannot make " + target_.string() + " read-only: " + std::strerror(errno));
  }
}

FuseMount::~FuseMount() {
  if (::umount2(target_.c_str(), 0) != 0) ::umount2(target_.c_str(), MNT_DETACH);
}

LoopDevice::LoopDevice(const fs::path& image, bool directIo) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) throw Refused(std::string("no loop devices: ") + std::strerror(errno));
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  // Another program may take the same free device first; then ask again.
  for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    path_ = "/dev/loop" + std::to_string(number);
    const int device = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (device < 0) break;
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    // With autoclear the kernel detaches the image at the last close, which is why the destructor
    // only closes fd_.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (directIo ? LO_FLAGS_DIRECT_IO : 0);
    if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
      fd_ = device;
    } else {
      // close() may overwrite errno, so it is saved first. EBUSY means that another program
      // configured the device after we were told it was free, and the loop asks for a new number;
      // any other error ends the attempts.
      const int error = errno;
      ::close(device);
      if (error != EBUSY) {
        errno = error;
        break;
      }
    }
  }
  const int error = errno;
  ::close(backing);
  ::close(control);
  if (fd_ < 0) throw Refused("cannot set up a loop device: " + std::string(std::strerror(error)));
}

LoopDevice::~LoopDevice() { ::close(fd_); }

std::string LoopDevice::SysfsFolder() const {
  return "/sys/block/" + fs::path(path_).filename().string();
}

Throttle::Throttle(const std::string& sysfsFolder, Direction direction, std::int64_t bytesPerSecond)
    : rules_(direction == Direction::Reads ? kReadThrottleRules : kWriteThrottleRules),
      number_(ReadFile(sysfsFolder + "/dev")) {
  // The sysfs file holds text such as "7:3\n"; the newline must go, because the rule is one line,
  // "7:3 1048576". Empty text stays empty, as npos + 1 is 0.
  number_.erase(number_.find_last_not_of('\n') + 1);
  if (!Set(bytesPerSecond)) throw Refused("no block throttle at " + rules_);
}

// A limit of 0 removes the device's rule, which would otherwise outlast this object.
Throttle::~Throttle() { Set(0); }

bool Throttle::Set(std::int64_t bytesPerSecond) {
  std::ofstream rules(rules_);
  rules << number_ << ' ' << bytesPerSecond << '\n';
  rules.flush();
  return static_cast<bool>(rules);
}

// Made below the group the process was in, so that whatever limits and counts that group (a
// session, a service) still covers it.
OwnMemoryCgroup::OwnMemoryCgroup()
    : parent_(CurrentMemoryCgroup()), group_(parent_ / ("luminaka-" + std::to_string(::getpid()))) {
  std::error_code error;
  // A folder already there under this name is no error and is used again.
  fs::create_directory(group_, error);
  if (error || !JoinCgroup(group_)) {
    ::rmdir(group_.c_str());
    throw Refused("no memory cgroup of our own under " + parent_.string());
  }
}

OwnMemoryCgroup::~OwnMemoryCgroup() {
  // The process has to move out first, since the kernel does not remove a group that still has
  // processes in it.
  JoinCgroup(parent_);
  ::rmdir(group_.c_str());
}

std::int64_t OwnMemoryCgroup::DirtyNow() const {
  std::ifstream stat(group_ / "memory.stat");
  std::string key;
  std::int64_t value = 0;
  std::int64_t sum = 0;
  while (stat >> key >> value) {
    // Exact names keep out the hierarchical "total_dirty" and "total_writeback" lines. With "dirty
    // 8192" and "writeback 4096" the sum is 12288.
    if (key == "dirty" || key == "writeback") sum += value;
  }
  return sum;
}

// The list of files is copied into the thread because the caller's may be a temporary, while the
// group is only referred to. sampler_ is declared last, so done_ and peak_ are ready before the
// thread starts.
DirtyMemoryPeak::DirtyMemoryPeak(const OwnMemoryCgroup& group, const std::vector<fs::path>& files)
    : sampler_([this, &group, files] {
        std::vector<int> held;
        for (const fs::path& file : files)
          held.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        while (!done_) {
          std::int64_t dirty = group.DirtyNow();
          for (const int fd : held) dirty += DirtyBytes(fd);
          // Only this thread stores to peak_, so loading and storing separately loses nothing; the
          // atomic serves readers in other threads.
          peak_ = std::max(peak_.load(), dirty);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const int fd : held) ::close(fd);
      }) {}

DirtyMemoryPeak::~DirtyMemoryPeak() {
  // Must come before the join, which would otherwise wait forever.
  done_ = true;
  sampler_.join();
}

// Takes the first match for argv[0] in four fixed folders, so argv needs at least a bare program
// name.
int RunProgram(const std::vector<std::string>& argv) {
  std::string program;
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    if (::access((std::string(folder) + "/" + argv[0]).c_str(), X_OK) == 0) {
      program = std::string(folder) + "/" + argv[0];
      break;
    }
  }
  if (program.empty()) return -1;
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait, which is then taken up again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 returns 3; death by any signal returns 128.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace support
