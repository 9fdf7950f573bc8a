// What the fault cases share: a private folder, folder images, mounts and programs to run.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "copy_fakes.h"
#include "expected_texts.h"
#include "files.h"
#include "measure/copy_run.h"

namespace faults {

namespace fs = std::filesystem;

using support::CannotCopy;
using support::CannotOpen;
using support::kEarlierResults;
using support::RandomContent;
using support::ReadFile;
using support::RecordingWindow;
using support::SameFile;
using support::WriteFile;

/// A sandbox refused what a case needs (a mount namespace, a mount, a loop device).
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Puts this process into a mount namespace of its own, once; throws Refused where not allowed.
void EnterPrivateMountNamespace();

/// A file system mounted on a folder for the lifetime of this object; throws Refused.
class Mount {
 public:
  Mount(const std::string& source, const fs::path& target, const std::string& type,
        unsigned long flags, const std::string& options);
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount();
  /// Makes a bind mount read-only.
  void MakeReadOnly();

 private:
  fs::path target_;
};

/// A loop device over an image file, detached by the kernel once nothing uses it; throws Refused.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& image);
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice();
  /// The device node, e.g. /dev/loop3.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

/// Every entry under a folder (links not followed) with its kind, mode and content or target;
/// FIFOs, sockets and devices by their kind only.
std::map<std::string, std::string> ImageOf(const fs::path& folder);

/// Runs a program found in PATH or an sbin folder; returns its exit status, or -1 if it is missing.
int RunProgram(const std::vector<std::string>& argv);

/// A private temporary folder, a recording window and a copy run over the real file system.
class FaultTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// One copy run of the two paths with the given file system and a clock measuring 1.234 s.
  void Run(const std::string& from, const std::string& to, measure::FileSystem& fileSystem);
  /// The same with the real file system.
  void Run(const std::string& from, const std::string& to);

  /// Expects the run to fail with exactly the message and to leave the folder, the result
  /// boxes and the copy button as they were.
  void ExpectFailure(const std::string& from, const std::string& to, const std::string& message);

  std::optional<support::ScratchFolder> scratch_;
  fs::path folder_;
  RecordingWindow window_;
  measure::MeasurementState state_;
  measure::PosixFileSystem posix_;
  int elapsedMilliseconds_ = 1234;
};

}  // namespace faults
