// Real devices without the hardware, for the fault suite and the benchmarks: loop devices, mounts
// in a private namespace, the kernel's block throttle and a memory cgroup of the process's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace support {

/// The machine refused what a device needs (a mount namespace, a mount, a loop device, a cgroup).
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Puts this process into a mount namespace of its own, once; throws Refused where not allowed.
void EnterPrivateMountNamespace();

/// A file system mounted on a folder for the lifetime of this object; throws Refused.
class Mount {
 public:
  Mount(const std::string& source, const std::filesystem::path& target, const std::string& type,
        unsigned long flags, const std::string& options);
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount();
  /// Makes a bind mount read-only.
  void MakeReadOnly();

 private:
  std::filesystem::path target_;
};

/// A mount that a FUSE program made, taken down at the end of the scope, which ends its daemon.
class FuseMount {
 public:
  explicit FuseMount(std::filesystem::path target) : target_(std::move(target)) {}
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;
  ~FuseMount();

 private:
  std::filesystem::path target_;
};

/// A loop device over an image file, detached by the kernel once nothing uses it; throws Refused.
class LoopDevice {
 public:
  /// Reads and writes the image through the page cache, or straight to the disk under it (as a
  /// real device's writes go) where directIo is set.
  explicit LoopDevice(const std::filesystem::path& image, bool directIo = false);
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice();
  /// The device node, e.g. /dev/loop3.
  const std::string& path() const { return path_; }
  /// Its folder in sysfs, e.g. /sys/block/loop3.
  std::string SysfsFolder() const;

 private:
  int fd_ = -1;
  std::string path_;
};

/// Which of a block device's transfers the kernel's block throttle limits.
enum class Direction { Reads, Writes };

/// Reads from or writes to a block device limited by the kernel's block throttle while this
/// object lives; throws Refused where there is no throttle.
class Throttle {
 public:
  Throttle(const std::string& sysfsFolder, Direction direction, std::int64_t bytesPerSecond);
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;
  ~Throttle();

  /// Changes the limit, as a device that slows down does; 0 lifts it. False where refused.
  bool Set(std::int64_t bytesPerSecond);

 private:
  std::string rules_;
  std::string number_;
};

/// Writes to a block device limited by the block throttle while this object lives.
class ThrottledWrites : public Throttle {
 public:
  ThrottledWrites(const std::string& sysfsFolder, std::int64_t bytesPerSecond)
      : Throttle(sysfsFolder, Direction::Writes, bytesPerSecond) {}
};

/// A memory cgroup of this process's own, below the one it was in, while the object lives; the
/// programs it starts meanwhile are counted with it. Tells the dirty and write-back memory of our
/// own writes, where /proc/meminfo counts every other program's too. Throws Refused.
class OwnMemoryCgroup {
 public:
  OwnMemoryCgroup();
  OwnMemoryCgroup(const OwnMemoryCgroup&) = delete;
  OwnMemoryCgroup& operator=(const OwnMemoryCgroup&) = delete;
  ~OwnMemoryCgroup();
  /// Bytes of the group's pages that are dirty or being written back now.
  std::int64_t DirtyNow() const;

 private:
  std::filesystem::path parent_;
  std::filesystem::path group_;
};

/// The highest dirty and write-back memory of the group while the object lives, sampled; with the
/// dirty and write-back pages of the files given added, which a loop device's own thread writes
/// and the group does not count (where the kernel cannot tell, that adds nothing).
class DirtyMemoryPeak {
 public:
  explicit DirtyMemoryPeak(const OwnMemoryCgroup& group,
                           const std::vector<std::filesystem::path>& files = {});
  DirtyMemoryPeak(const DirtyMemoryPeak&) = delete;
  DirtyMemoryPeak& operator=(const DirtyMemoryPeak&) = delete;
  ~DirtyMemoryPeak();
  /// The highest sample so far, in bytes.
  std::int64_t peak() const { return peak_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<std::int64_t> peak_{0};
  std::thread sampler_;
};

/// Runs a program found in PATH or an sbin folder; returns its exit status, or -1 if it is missing.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace support
