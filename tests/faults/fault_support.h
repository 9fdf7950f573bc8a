// What the fault cases share: a private folder, folder images, and the devices of device_lab.h.
#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "copy_fakes.h"
#include "device_lab.h"
#include "expected_texts.h"
#include "files.h"
#include "measure/copy_run.h"
#include "measure/posix/posix_file_system.h"

namespace faults {

namespace fs = std::filesystem;

using support::CannotCopy;
using support::CannotOpen;
using support::EnterPrivateMountNamespace;
using support::kEarlierResults;
using support::LoopDevice;
using support::Mount;
using support::RandomContent;
using support::ReadFile;
using support::RecordingWindow;
using support::Refused;
using support::RunProgram;
using support::SameFile;
using support::WriteFile;

/// Every entry under a folder (links not followed) with its kind, mode and content or target;
/// FIFOs, sockets and devices by their kind only.
std::map<std::string, std::string> ImageOf(const fs::path& folder);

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
