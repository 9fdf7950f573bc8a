// The shared pieces of the fault cases: folders, images, mounts and programs.
#include "fault_support.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace faults {

void EnterPrivateMountNamespace() {
  // Each test program enters its own namespace once; its mounts vanish with it,
  // even when a case ends early.
  static const std::string refusal = [] {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("no private mount namespace: unshare: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return std::string();
  }();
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
  if (::umount2(target_.c_str(), 0) != 0) ::umount2(target_.c_str(), MNT_DETACH);
}

void Mount::MakeReadOnly() {
  if (::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    throw Refused("cannot make " + target_.string() + " read-only: " + std::strerror(errno));
  }
}

LoopDevice::LoopDevice(const fs::path& image) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) throw Refused(std::string("no loop devices: ") + std::strerror(errno));
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  // Another test program may take the same free device first; then ask again.
  for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    path_ = "/dev/loop" + std::to_string(number);
    const int device = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (device < 0) break;
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
      fd_ = device;
    } else {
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

std::map<std::string, std::string> ImageOf(const fs::path& folder) {
  std::map<std::string, std::string> image;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    std::ostringstream description;
    description << std::oct << static_cast<unsigned>(status.permissions()) << ' ';
    if (fs::is_symlink(status)) {
      description << "link to " << fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      description << "folder";
    } else if (!fs::is_regular_file(status)) {
      // Opening a FIFO or a device to read it could block or change it.
      description << "node of type " << static_cast<int>(status.type());
    } else {
      description << "file " << ReadFile(entry.path());
    }
    image[entry.path().lexically_relative(folder).string()] = description.str();
  }
  return image;
}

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
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void FaultTest::SetUp() {
  // Parameterised cases are named "Case/0"; the slash would make a subfolder.
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  scratch_.emplace("luminaka-faults-" + name);
  folder_ = scratch_->path();
}

void FaultTest::TearDown() { scratch_.reset(); }

void FaultTest::Run(const std::string& from, const std::string& to,
                    measure::FileSystem& fileSystem) {
  window_.SetPaths(from, to);
  support::ScriptedClock clock({0, elapsedMilliseconds_});
  measure::RunCopy(state_, window_, fileSystem, clock, {':', '.'});
}

void FaultTest::Run(const std::string& from, const std::string& to) { Run(from, to, posix_); }

void FaultTest::ExpectFailure(const std::string& from, const std::string& to,
                              const std::string& message) {
  const auto before = ImageOf(folder_);
  try {
    Run(from, to);
    ADD_FAILURE() << "the run did not fail";
  } catch (const measure::Exception& error) {
    EXPECT_EQ(error.what(), message);
  }
  EXPECT_EQ(ImageOf(folder_), before) << "the source or the destination folder changed";
  EXPECT_EQ(window_.Results(), kEarlierResults);
  EXPECT_TRUE(window_.enabled());
}

}  // namespace faults
