// The names a copy onto a stick has: none but the destination's once it is done, none at all once
// it failed, and never the destination's for a part of it, even where the stick is pulled.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "fault_support.h"
#include "measure/errors.h"
#include "measure/messages.h"
#include "measure/posix/system_clock.h"

namespace faults {
namespace {

using support::ThrottledWrites;

constexpr std::int64_t kImageSize = 64 << 20;
// The stick's rate while it is pulled: a copy of the source takes a few seconds.
constexpr std::int64_t kDeviceBytesPerSecond = 10 << 20;
constexpr std::int64_t kSourceSize = 32 << 20;
// How much of the copy is on the stick when it is pulled.
constexpr std::int64_t kPulledAt = 8 << 20;

// The names in a folder, lost+found left out.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != "lost+found") names.insert(entry.path().filename());
  }
  return names;
}

// An ext4 file system on a loop device over an image, marked removable as a stick is; taken
// down in the reverse order of its members.
struct Stick {
  std::optional<LoopDevice> loop;
  std::optional<Mount> marked;
  std::optional<Mount> mounted;
};

// Plugs in the stick over the image, made first where make is set; returns why the machine
// refused, empty where it did not.
std::string PlugIn(const fs::path& image, const fs::path& folder, bool make, bool directIo,
                   Stick& stick) {
  if (make) {
    WriteFile(image, "");
    fs::resize_file(image, kImageSize);
    const int made = RunProgram({"mkfs.ext4", "-q", "-F", image.string()});
    if (made == -1) return "mkfs.ext4 is not installed";
    if (made != 0) return "mkfs.ext4 failed: " + std::to_string(made);
  }
  const fs::path mountPoint = folder / "stick";
  fs::create_directories(mountPoint);
  try {
    stick.loop.emplace(image, directIo);
    stick.marked.emplace(WriteFile(folder / "removable", "1\n"),
                         stick.loop->SysfsFolder() + "/removable", "", MS_BIND, "");
    stick.mounted.emplace(stick.loop->path(), mountPoint, "ext4", 0, "");
  } catch (const Refused& refused) {
    return refused.what();
  }
  return "";
}

// The process of the FUSE daemon that serves the mount point, told by its command line.
pid_t DaemonServing(const fs::path& mountPoint) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline");
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (line.rfind("bindfs", 0) == 0 &&
        line.find(mountPoint.string() + '\0') != std::string::npos) {
      return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
  }
  return -1;
}

// A window that pulls the stick once the device holds the given part of the copy.
class PullingWindow final : public support::CopyingThreadWindow {
 public:
  PullingWindow(std::int64_t pullAt, std::function<void()> pull)
      : pullAt_(pullAt), pull_(std::move(pull)) {}

  std::int64_t pulledAt = -1;

 private:
  void Watch(const measure::RunningCopy& copy, const EndedWithin& endedWithin) override {
    while (!endedWithin(std::chrono::milliseconds(10)) && copy.copied().bytes < pullAt_) {
    }
    pulledAt = copy.copied().bytes;
    if (!endedWithin(std::chrono::milliseconds(0))) pull_();
  }

  const std::int64_t pullAt_;
  const std::function<void()> pull_;
};

class StickNames : public FaultTest {};

// A finished copy onto the stick has the destination's name and no other, and is whole; a copy
// that fails on a working stick (it is full) leaves no name at all.
TEST_F(StickNames, AFinishedCopyHasOnlyItsNameAndAFailedOneNone) {
  Stick stick;
  const std::string refusal = PlugIn(folder_ / "stick.img", folder_, true, true, stick);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  const fs::path files = folder_ / "stick";
  const std::string content = RandomContent(8 << 20, 31);
  const std::string from = WriteFile(folder_ / "source.bin", content);
  const std::string to = (files / "copy.bin").string();
  Run(from, to);
  EXPECT_EQ(NamesIn(files), std::set<std::string>{"copy.bin"});
  EXPECT_TRUE(ReadFile(to) == content);

  const std::string large = (folder_ / "large.bin").string();
  WriteFile(large, "");
  fs::resize_file(large, 2 * kImageSize);
  const std::string full = (files / "large.bin").string();
  try {
    Run(large, full);
    ADD_FAILURE() << "the copy onto the full stick did not fail";
  } catch (const measure::ECopyError& error) {
    EXPECT_EQ(error.what(), CannotCopy(large, full, "ディスクの空き領域が足りません"));
  }
  EXPECT_EQ(NamesIn(files), std::set<std::string>{"copy.bin"});
}

class PulledStick : public FaultTest {};

// A stick pulled in the middle of a copy holds, plugged in again, nothing under the destination's
// name: what reached it is under the temporary name the error gives. The stick's image lies in a
// folder a FUSE daemon serves; killing the daemon cuts the loop device off from it, as pulling
// the stick cuts it off from the machine.
TEST_F(PulledStick, LeavesNothingUnderTheDestinationsName) {
  try {
    EnterPrivateMountNamespace();
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  const fs::path served = folder_ / "served";
  const fs::path shown = folder_ / "shown";
  fs::create_directories(served);
  fs::create_directories(shown);
  const auto serve = [&] { return RunProgram({"bindfs", served.string(), shown.string()}); };
  const int serving = serve();
  if (serving == -1) GTEST_SKIP() << "bindfs is not installed";
  if (serving != 0) GTEST_SKIP() << "bindfs could not mount: " << serving;
  std::optional<support::FuseMount> fuse(std::in_place, shown);
  const fs::path image = shown / "stick.img";
  const fs::path files = folder_ / "stick";
  const std::string content = RandomContent(kSourceSize, 41);
  const std::string from = WriteFile(folder_ / "source.bin", content);
  const std::string to = (files / "copy.bin").string();

  std::string message;
  {
    Stick stick;
    // Through the cache of the image on the FUSE mount, which takes no direct I/O.
    const std::string refusal = PlugIn(image, folder_, true, false, stick);
    if (!refusal.empty()) GTEST_SKIP() << refusal;
    std::optional<ThrottledWrites> throttle;
    try {
      throttle.emplace(stick.loop->SysfsFolder(), kDeviceBytesPerSecond);
    } catch (const Refused& refused) {
      GTEST_SKIP() << refused.what();
    }
    const pid_t daemon = DaemonServing(shown);
    ASSERT_GT(daemon, 0) << "no bindfs process serves " << shown;
    PullingWindow window(kPulledAt, [daemon] { ::kill(daemon, SIGKILL); });
    window.recorded().SetPaths(from, to);
    measure::SystemClock clock;
    try {
      measure::RunCopy(state_, window, posix_, clock, {':', '.'});
      ADD_FAILURE() << "the copy did not fail";
    } catch (const measure::ECopyError& error) {
      message = error.what();
    }
    EXPECT_GE(window.pulledAt, kPulledAt);
    EXPECT_LT(window.pulledAt, kSourceSize) << "the copy ended before the stick was pulled";
    EXPECT_EQ(window.recorded().Results(), support::kEarlierResults);
  }

  // Plugged in again: served anew, its file system checked as a system does after an unclean
  // removal.
  fuse.reset();
  ASSERT_EQ(serve(), 0);
  fuse.emplace(shown);
  const std::string temporary = (files / ".copy.bin.luminaka-1.part").string();
  EXPECT_EQ(message,
            measure::FormatMessage(measure::kCopyStrandedMessage,
                                   {CannotCopy(from, to, measure::ReasonText(EIO)), temporary}));
  const int checked = RunProgram({"e2fsck", "-fy", image.string()});
  ASSERT_TRUE(checked >= 0 && checked < 4) << "e2fsck: " << checked;
  Stick again;
  const std::string refusal = PlugIn(image, folder_, false, false, again);
  ASSERT_TRUE(refusal.empty()) << refusal;
  EXPECT_EQ(NamesIn(files), std::set<std::string>{".copy.bin.luminaka-1.part"});
  const std::string left = ReadFile(temporary);
  EXPECT_TRUE(left.size() < content.size() && content.compare(0, left.size(), left) == 0)
      << "left: " << left.size() << " bytes";
}

}  // namespace
}  // namespace faults
