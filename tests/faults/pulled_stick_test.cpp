// The names a copy onto a stick has: none but the destination's once it is done, none at all once
// it failed, and never the destination's for a part of it, even where the stick is pulled.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Plugs in the stick over the image, made first where make is set, its writes held to the
// stick's rate where a throttle is given; returns why the machine refused, empty where it did not.
std::string PlugIn(const fs::path& image, const fs::path& folder, bool make, bool directIo,
                   Stick& stick, std::optional<ThrottledWrites>* throttle = nullptr) {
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
    if (throttle != nullptr) throttle->emplace(stick.loop->SysfsFolder(), kDeviceBytesPerSecond);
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

// The names a stick pulled now would hold, read from a copy of its image made while it is still
// plugged in: what its device has, checked as a system does after an unclean removal.
std::set<std::string> NamesAPulledStickKeeps(const fs::path& image, const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path pulled = folder / "pulled.img";
  fs::copy_file(image, pulled, fs::copy_options::overwrite_existing);
  const int checked = RunProgram({"e2fsck", "-fy", pulled.string()});
  EXPECT_TRUE(checked >= 0 && checked < 4) << "e2fsck: " << checked;
  Stick stick;
  const std::string refusal = PlugIn(pulled, folder, false, true, stick);
  EXPECT_TRUE(refusal.empty()) << refusal;
  return refusal.empty() ? NamesIn(folder / "stick") : std::set<std::string>{};
}

// A process of its own that holds the file open until the object ends.
class OtherOpener {
 public:
  explicit OtherOpener(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
      char byte = fd >= 0 ? 1 : 0;
      (void)!::write(ready[1], &byte, 1);
      ::close(release_[1]);
      (void)!::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    holding_ = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    ::close(release_[0]);
  }
  OtherOpener(const OtherOpener&) = delete;
  OtherOpener& operator=(const OtherOpener&) = delete;
  ~OtherOpener() {
    ::close(release_[1]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  /// Whether it has the file open.
  bool holding() const { return holding_; }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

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

// What copies onto the name that a pulled stick cut short left under its temporary names goes
// with the next copy onto it, and a pulled stick no longer holds it; anything else stays: a name
// not made for this name or past the last one tried, a link (and the file it leads to), a folder,
// a FIFO, and a part another program holds open.
TEST_F(StickNames, ACopyRemovesWhatCopiesOntoItsNameLeftWhereNothingHoldsIt) {
  Stick stick;
  const fs::path image = folder_ / "stick.img";
  const std::string refusal = PlugIn(image, folder_, true, true, stick);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  const fs::path files = folder_ / "stick";
  const std::string user = WriteFile(files / "user.txt", "the user's own");
  const auto part = [](const std::string& number) {
    return ".copy.bin.luminaka-" + number + ".part";
  };
  const struct {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool removed;
  } entries[] = {
      {part("1"), [](const fs::path& at) { WriteFile(at, "a pulled copy"); }, true},
      {part("2"), [&](const fs::path& at) { fs::create_symlink(user, at); }, false},
      {part("3"), [](const fs::path& at) { fs::create_directory(at); }, false},
      {part("4"), [](const fs::path& at) { WriteFile(at, "held open"); }, false},
      {part("5"), [](const fs::path& at) { ::mkfifo(at.c_str(), 0644); }, false},
      {part("100"), [](const fs::path& at) { WriteFile(at, "the last name tried"); }, true},
      {part("101"), [](const fs::path& at) { WriteFile(at, "past the last"); }, false},
      {part("07"), [](const fs::path& at) { WriteFile(at, "not a number we write"); }, false},
      {part("x"), [](const fs::path& at) { WriteFile(at, "not a number"); }, false},
      {".other.bin.luminaka-1.part", [](const fs::path& at) { WriteFile(at, "another name's"); },
       false},
      {"copy.bin.luminaka-8.part", [](const fs::path& at) { WriteFile(at, "not hidden"); }, false},
  };
  std::set<std::string> left{"copy.bin", "user.txt"};
  for (const auto& entry : entries) {
    entry.make(files / entry.name);
    if (!entry.removed) left.insert(entry.name);
  }
  const OtherOpener opener(files / part("4"));
  ASSERT_TRUE(opener.holding());
  const std::string content = RandomContent(1 << 20, 37);
  const std::string from = WriteFile(folder_ / "source.bin", content);
  const std::string to = (files / "copy.bin").string();

  Run(from, to);

  EXPECT_EQ(NamesIn(files), left);
  EXPECT_TRUE(ReadFile(to) == content);
  EXPECT_EQ(ReadFile(user), "the user's own");
  EXPECT_EQ(NamesAPulledStickKeeps(image, folder_ / "pulled"), left);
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
    std::optional<ThrottledWrites> throttle;
    // Through the cache of the image on the FUSE mount, which takes no direct I/O.
    const std::string refusal = PlugIn(image, folder_, true, false, stick, &throttle);
    if (!refusal.empty()) GTEST_SKIP() << refusal;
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

  // The next copy onto the name takes what the pulled one left with it.
  Run(from, to);
  EXPECT_EQ(NamesIn(files), std::set<std::string>{"copy.bin"});
  EXPECT_TRUE(ReadFile(to) == content);
}

// A copy onto a stick whose program is killed is removed by its watcher, and that removal is on
// the device: a stick pulled right after holds nothing of it.
TEST_F(PulledStick, HoldsNothingOfACopyWhoseProgramWasKilled) {
  Stick stick;
  std::optional<ThrottledWrites> throttle;
  const fs::path image = folder_ / "stick.img";
  const std::string refusal = PlugIn(image, folder_, true, true, stick, &throttle);
  if (!refusal.empty()) GTEST_SKIP() << refusal;
  const fs::path files = folder_ / "stick";
  const std::string from = WriteFile(folder_ / "source.bin", RandomContent(kSourceSize, 43));
  const std::string to = (files / "copy.bin").string();
  // The watcher, orphaned once the program is killed, comes to this process to be waited for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    PullingWindow window(kPulledAt, [] { ::kill(::getpid(), SIGKILL); });
    window.recorded().SetPaths(from, to);
    measure::MeasurementState state;
    measure::SystemClock clock;
    measure::RunCopy(state, window, posix_, clock, {':', '.'});
    ::_exit(1);
  }
  ::alarm(60);  // a watcher that never ends fails the test instead of holding it up
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the copy was not killed";
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  ::alarm(0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);

  EXPECT_EQ(NamesIn(files), std::set<std::string>{});
  EXPECT_EQ(NamesAPulledStickKeeps(image, folder_ / "pulled"), std::set<std::string>{});
}

}  // namespace
}  // namespace faults
