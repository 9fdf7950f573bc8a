// Destinations and sources chosen to make the copy destroy a file: magic links,
// names planted by a racing thread, one file seen through two mounts, devices,
// FIFOs and sockets, other users' files, a file-size limit, pseudo files and a
// source swapped after its size was taken. Nothing of the user's may be lost.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "fault_support.h"
#include "measure/messages.h"

namespace faults {
namespace {

using measure::Box;

class AttackFaults : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    from_ = (folder_ / "source.bin").string();
    WriteFile(from_, content_);
  }

  // Runs the copy and returns its error message; an empty text where it succeeded.
  std::string Attempt(const std::string& from, const std::string& to,
                      measure::FileSystem& fileSystem) {
    try {
      Run(from, to, fileSystem);
    } catch (const measure::Exception& error) {
      return error.what();
    }
    return {};
  }
  std::string Attempt(const std::string& from, const std::string& to) {
    return Attempt(from, to, posix_);
  }

  // The source is byte for byte what it was, and the window shows the earlier results.
  void ExpectSourceAndWindowKept() {
    EXPECT_TRUE(ReadFile(from_) == content_) << "the source was damaged";
    EXPECT_EQ(window_.Results(), kEarlierResults);
    EXPECT_TRUE(window_.enabled());
  }

  const std::string content_ = RandomContent(200'000, 9);
  std::string from_;
};

// Whether the message is the failed-copy message of the two paths, whatever its reason.
bool IsCannotCopy(const std::string& message, const std::string& from, const std::string& to) {
  const std::string empty = CannotCopy(from, to, "");
  return message.rfind(empty.substr(0, empty.size() - 1), 0) == 0;
}

// The lowest descriptor not in use: the one the next open gets.
int NextDescriptor() {
  const int probe = ::dup(0);
  ::close(probe);
  return probe;
}

TEST_F(AttackFaults, MagicLinksToOpenDescriptorsAreNeverWrittenThrough) {
  const fs::path decoy = folder_ / "decoy.txt";
  WriteFile(decoy, "a file this process has open");
  const int decoyFd = ::open(decoy.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(decoyFd, 0);
  const int sourceFd = NextDescriptor();
  for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    for (int n = 0; n < sourceFd + 6; ++n) {
      const std::string to = prefix + std::to_string(n);
      SCOPED_TRACE(to);
      const std::string message = Attempt(from_, to);
      if (n == sourceFd) {
        EXPECT_EQ(message, SameFile(to));
      } else if (n == decoyFd) {
        EXPECT_EQ(message, CannotCopy(from_, to, measure::kSymbolicLinkReason));
      } else {
        EXPECT_TRUE(IsCannotCopy(message, from_, to)) << message;
      }
      ExpectSourceAndWindowKept();
      EXPECT_EQ(ReadFile(decoy), "a file this process has open");
    }
  }
  ::close(decoyFd);
}

// Plants a name at the destination the moment it is free: between our removal
// and our create, as a process watching the folder would.
class Planter {
 public:
  explicit Planter(std::function<void()> plant)
      : plant_(std::move(plant)), thread_([this] { Loop(); }) {}
  Planter(const Planter&) = delete;
  Planter& operator=(const Planter&) = delete;
  ~Planter() {
    stop_ = true;
    thread_.join();
  }
  void Arm() { armed_ = true; }
  // Returns once the thread has seen it is disarmed and plants no more.
  void Disarm() {
    armed_ = false;
    const long seen = rounds_;
    while (rounds_ < seen + 2) std::this_thread::yield();
  }

 private:
  void Loop() {
    while (!stop_) {
      if (armed_) {
        plant_();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      ++rounds_;
    }
  }

  std::function<void()> plant_;
  std::atomic<bool> armed_{false}, stop_{false};
  std::atomic<long> rounds_{0};
  std::thread thread_;
};

// A removal after which the run is slow to go on, as a busy machine makes it:
// the planter gets up to 20 ms to win the race.
class SlowAfterRemoval final : public support::PassThroughFileSystem {
 public:
  void DeleteFile(const std::string& path) override {
    PassThroughFileSystem::DeleteFile(path);
    struct stat entry {};
    for (int wait = 0; wait < 200 && ::lstat(path.c_str(), &entry) != 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
};

TEST_F(AttackFaults, ANamePlantedRightAfterTheRemovalIsNotWrittenThrough) {
  const fs::path other = folder_ / "other.txt";
  const fs::path to = folder_ / "copy.bin";
  const struct {
    const char* name;
    bool symbolic;
    const fs::path& target;
  } cases[] = {{"symbolic link to the source", true, from_},
               {"symbolic link to another file", true, other},
               {"hard link to the source", false, from_},
               {"hard link to another file", false, other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(other, "another file of the user's");
    Planter planter([&] {
      if (c.symbolic) {
        // Most attempts find the name taken; only the one after the removal counts.
        (void)!::symlink(c.target.c_str(), to.c_str());
      } else {
        (void)!::link(c.target.c_str(), to.c_str());
      }
    });
    SlowAfterRemoval slow;
    int refused = 0;
    for (int run = 0; run < 100; ++run) {
      ::unlink(to.c_str());
      WriteFile(to, "the previous copy");
      planter.Arm();
      // Half the runs give the planter only the time the run itself leaves.
      const std::string message =
          run % 2 == 0 ? Attempt(from_, to.string()) : Attempt(from_, to.string(), slow);
      planter.Disarm();
      if (message.empty()) {
        EXPECT_FALSE(fs::is_symlink(to));
        EXPECT_EQ(fs::hard_link_count(to), 1u);
        EXPECT_TRUE(ReadFile(to) == content_);
      } else {
        ++refused;
        EXPECT_TRUE(message == SameFile(to.string()) ||
                    message == CannotCopy(from_, to.string(), measure::kSymbolicLinkReason) ||
                    message == CannotCopy(from_, to.string(), measure::kOtherNamesReason))
            << message;
        EXPECT_EQ(window_.Results(), kEarlierResults);
      }
      ASSERT_TRUE(ReadFile(from_) == content_) << "the source was damaged in run " << run;
      ASSERT_EQ(ReadFile(other), "another file of the user's") << "run " << run;
      window_ = RecordingWindow();
    }
    // Without a single planted name the attack proved nothing.
    EXPECT_GT(refused, 0);
    ::unlink(to.c_str());
  }
}

// The same file under two device numbers: the upper folder of an overlay and
// its merged view.
TEST_F(AttackFaults, AnOverlaysUpperFileAndItsMergedViewAreOneFile) {
  for (const char* folder : {"lower", "upper", "work", "merged"}) {
    fs::create_directory(folder_ / folder);
  }
  const fs::path upper = folder_ / "upper" / "source.bin";
  const fs::path merged = folder_ / "merged" / "source.bin";
  WriteFile(upper, content_);
  std::optional<Mount> overlay;
  try {
    overlay.emplace("overlay", folder_ / "merged", "overlay", 0,
                    "lowerdir=" + (folder_ / "lower").string() + ",upperdir=" +
                        (folder_ / "upper").string() + ",workdir=" + (folder_ / "work").string());
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  const std::pair<fs::path, fs::path> pairs[] = {{upper, merged}, {merged, upper}};
  for (const auto& [from, to] : pairs) {
    SCOPED_TRACE(from.string() + " onto " + to.string());
    EXPECT_EQ(Attempt(from.string(), to.string()), SameFile(to.string()));
    EXPECT_TRUE(ReadFile(upper) == content_) << "the source was damaged";
    EXPECT_EQ(window_.Results(), kEarlierResults);
  }
}

// The same file through a FUSE mirror of its folder.
TEST_F(AttackFaults, AFuseMirrorOfTheSourceIsTheSource) {
  try {
    EnterPrivateMountNamespace();
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  fs::create_directory(folder_ / "real");
  fs::create_directory(folder_ / "mirror");
  const fs::path real = folder_ / "real" / "source.bin";
  const fs::path mirror = folder_ / "mirror" / "source.bin";
  WriteFile(real, content_);
  if (RunProgram({"bindfs", (folder_ / "real").string(), (folder_ / "mirror").string()}) != 0) {
    GTEST_SKIP() << "bindfs is not installed or cannot mount here (FUSE)";
  }
  const std::pair<fs::path, fs::path> pairs[] = {{real, mirror}, {mirror, real}};
  for (const auto& [from, to] : pairs) {
    SCOPED_TRACE(from.string() + " onto " + to.string());
    EXPECT_EQ(Attempt(from.string(), to.string()), SameFile(to.string()));
    EXPECT_TRUE(ReadFile(real) == content_) << "the source was damaged";
    EXPECT_EQ(window_.Results(), kEarlierResults);
  }
  RunProgram({"fusermount", "-u", (folder_ / "mirror").string()});
}

// A destination check that takes the source for another file, as a mirror that
// numbers its inodes itself would make it: the removal takes the source's last
// name, and only the descriptor the run holds still has its data.
TEST_F(AttackFaults, ARemovalThatTookTheSourcesLastNameWritesItBack) {
  fs::create_directory(folder_ / "view");
  std::optional<Mount> view;
  try {
    view.emplace(folder_.string(), folder_ / "view", "", MS_BIND, "");
  } catch (const Refused& refused) {
    GTEST_SKIP() << refused.what();
  }
  fs::permissions(from_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before {};
  ASSERT_EQ(::stat(from_.c_str(), &before), 0);
  const std::string to = (folder_ / "view" / "source.bin").string();
  support::BlindToTheSource blind;

  EXPECT_EQ(Attempt(from_, to, blind), support::SourceRestored(to, from_));

  ExpectSourceAndWindowKept();
  struct stat after {};
  ASSERT_EQ(::stat(from_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Makes a node of the given kind; false where the machine does not allow it.
bool MakeNode(const fs::path& path, const std::string& kind) {
  if (kind == "fifo") return ::mkfifo(path.c_str(), 0666) == 0;
  if (kind == "character device") return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (kind == "block device") return ::mknod(path.c_str(), S_IFBLK | 0660, makedev(7, 250)) == 0;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

TEST_F(AttackFaults, DevicesFifosAndSocketsAreRefusedBeforeAnythingChanges) {
  for (const std::string kind : {"fifo", "socket", "character device", "block device"}) {
    SCOPED_TRACE(kind);
    const fs::path node = folder_ / kind;
    const fs::path link = folder_ / (kind + " link");
    if (!MakeNode(node, kind)) {
      std::cout << "[ SKIPPED  ] a " << kind << " node: " << std::strerror(errno) << "\n";
      continue;
    }
    fs::create_symlink(node, link);
    const auto before = ImageOf(folder_);
    for (const fs::path& to : {node, link}) {
      EXPECT_EQ(Attempt(from_, to.string()),
                CannotCopy(from_, to.string(), measure::kNotARegularFileReason));
      ExpectSourceAndWindowKept();
    }
    EXPECT_EQ(ImageOf(folder_), before) << "a node or its link was removed or replaced";
  }
}

// Runs the body in a child process, so that what it changes of the process
// (its user, its limits) and how it ends stay there; returns what the body
// returned and the child's exit status.
struct ChildEnd {
  std::string output;
  int status = 0;
};
ChildEnd InChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {"no pipe", -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::alarm(30);  // a run that waits on a FIFO must not hang the suite
    const std::string written = body();
    const bool complete =
        ::write(pipeFds[1], written.data(), written.size()) == static_cast<ssize_t>(written.size());
    ::_exit(complete ? 0 : 4);
  }
  ::close(pipeFds[1]);
  ChildEnd end;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    end.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  ::waitpid(child, &end.status, 0);
  return end;
}

// The body run as the unprivileged user nobody.
std::string AsNobody(const std::function<std::string()>& body) {
  const ChildEnd end = InChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      return std::string("cannot become nobody");
    }
    return body();
  });
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
      << "the unprivileged child ended with status " << end.status;
  return end.output;
}

// Where the removal fails, the entry that stays is written only when it is the
// user's own plain file: not a link to another file, not a FIFO, not a file
// with other names, not a file that another user planted for the user's data.
TEST_F(AttackFaults, AnEntryTheUserCannotRemoveIsWrittenOnlyIfItIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const fs::path locked = folder_ / "locked";
  const fs::path sticky = folder_ / "sticky";
  fs::create_directory(locked);
  fs::create_directory(sticky);
  fs::permissions(folder_, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(from_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path other = folder_ / "other.txt";
  WriteFile(other, "root's own file");
  fs::permissions(other, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                             ~fs::perms::others_exec);
  fs::create_symlink(other, locked / "link");
  ::mkfifo((locked / "fifo").c_str(), 0666);
  fs::create_hard_link(other, locked / "linked");
  WriteFile(sticky / "planted", "");
  fs::permissions(sticky / "planted", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write |
                                          fs::perms::others_read | fs::perms::others_write);
  const struct {
    fs::path to;
    const char* reason;
  } cases[] = {{locked / "link", measure::kSymbolicLinkReason},
               {locked / "fifo", measure::kNotARegularFileReason},
               {locked / "linked", measure::kOtherNamesReason},
               {sticky / "planted", measure::kOtherOwnerReason}};
  const auto before = ImageOf(folder_);

  const std::string messages = AsNobody([&] {
    std::string lines;
    for (const auto& c : cases) lines += Attempt(from_, c.to.string()) + "\n";
    return lines;
  });

  std::string expected;
  for (const auto& c : cases) expected += CannotCopy(from_, c.to.string(), c.reason) + "\n";
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(ImageOf(folder_), before) << "a file was written, removed or replaced";
  EXPECT_EQ(ReadFile(other), "root's own file");
  EXPECT_EQ(fs::file_size(sticky / "planted"), 0u) << "the planted file received the data";
}

TEST_F(AttackFaults, AFileSizeLimitFailsTheCopyAndTheProgramLivesOn) {
  const std::string to = (folder_ / "copy.bin").string();
  const ChildEnd end = InChild([&] {
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = Attempt(from_, to);
    struct sigaction afterwards {};
    ::sigaction(SIGXFSZ, nullptr, &afterwards);
    return message + (afterwards.sa_handler == SIG_DFL ? "" : " (SIGXFSZ left ignored)");
  });
  ASSERT_TRUE(WIFEXITED(end.status)) << "the program was ended by signal " << WTERMSIG(end.status);
  const std::string& report = end.output;
  EXPECT_EQ(report, CannotCopy(from_, to, "ファイルが大きすぎます"));
  EXPECT_FALSE(fs::exists(to)) << "a partial copy was left";
  EXPECT_TRUE(ReadFile(from_) == content_);
}

// A removal that took the source's last name, under a file-size limit below
// the source's size: the source's data is written out again all the same
// where only the soft limit is low, and where the hard one is too, or the
// system refuses to raise the soft one, the program lives on and says which
// name is lost.
TEST_F(AttackFaults, ARestoreUnderAFileSizeLimitKeepsTheSourceOrSaysItIsLost) {
  const std::string to = (folder_ / "." / fs::path(from_).filename()).string();
  measure::SystemCalls notRaised = measure::RealSystemCalls();
  notRaised.setrlimit = [](int, const rlimit*) {
    errno = EPERM;
    return -1;
  };
  const std::string lost = support::SourceNotRestored(to, from_, "ファイルが大きすぎます");
  const struct {
    const char* name;
    rlim_t hard;
    const measure::SystemCalls& calls;
    std::string message;
  } cases[] = {
      {"the soft limit", RLIM_INFINITY, measure::RealSystemCalls(),
       support::SourceRestored(to, from_)},
      {"both limits", 65536, measure::RealSystemCalls(), lost},
      {"the soft limit, not raised", RLIM_INFINITY, notRaised, lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(from_, content_);
    const ChildEnd end = InChild([&] {
      const rlimit limit{65536, c.hard};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      support::BlindToTheSource blind({}, c.calls);
      return Attempt(from_, to, blind);
    });
    ASSERT_TRUE(WIFEXITED(end.status))
        << "the program was ended by signal " << WTERMSIG(end.status);
    EXPECT_EQ(end.output, c.message);
    if (c.message != lost) {
      EXPECT_TRUE(ReadFile(from_) == content_);
    }
  }
}

// Pseudo files give another count than their size, or never end: no figure,
// no copy left, and no copy beyond the size plus one byte.
TEST_F(AttackFaults, APseudoFileAsSourceIsNoMeasurement) {
  const std::string to = (folder_ / "copy.bin").string();
  for (const char* from : {"/proc/self/status", "/proc/self/pagemap", "/proc/self/maps",
                           "/sys/devices/system/cpu/online"}) {
    SCOPED_TRACE(from);
    if (::access(from, R_OK) != 0) continue;
    const std::string message = Attempt(from, to);
    EXPECT_TRUE(IsCannotCopy(message, from, to)) << message;
    EXPECT_EQ(window_.Results(), kEarlierResults);
    EXPECT_TRUE(window_.enabled());
    EXPECT_FALSE(fs::exists(to));
  }
  EXPECT_EQ(Attempt("/proc/self/status", to),
            CannotCopy("/proc/self/status", to, measure::kSizeChangedReason));
}

// Another file renamed over the source right after its size was taken.
class SwappedAfterSizing final : public support::PassThroughFileSystem {
 public:
  explicit SwappedAfterSizing(fs::path replacement) : replacement_(std::move(replacement)) {}
  std::unique_ptr<measure::Source> OpenSource(const std::string& path) override {
    std::unique_ptr<measure::Source> source = PassThroughFileSystem::OpenSource(path);
    fs::rename(replacement_, path);
    return source;
  }

 private:
  fs::path replacement_;
};

TEST_F(AttackFaults, ASourceSwappedAfterItsSizeIsStillTheFileCopied) {
  const fs::path replacement = folder_ / "replacement.bin";
  WriteFile(replacement, "a different, shorter file");
  const std::string to = (folder_ / "copy.bin").string();
  SwappedAfterSizing swapped(replacement);

  EXPECT_EQ(Attempt(from_, to, swapped), "");

  EXPECT_TRUE(ReadFile(to) == content_) << "the copy is not the file that was sized";
  EXPECT_EQ(window_.Results().at(Box::EditSize), "200000");
  EXPECT_EQ(window_.Results().at(Box::EditSpeed), "0.162074554294976");
  EXPECT_EQ(ReadFile(from_), "a different, shorter file");
}

}  // namespace
}  // namespace faults
