// The copy run on real files in a temporary folder, with a scripted clock and a recording window.
#include "measure/copy_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "measure/errors.h"

namespace {

namespace fs = std::filesystem;
using measure::Box;

const std::map<Box, std::string> kResultHints = {{Box::EditSize, "ファイルサイズを表示"},
                                                 {Box::EditResult, "計測時間を表示"},
                                                 {Box::EditSpeed, "転送速度を表示"},
                                                 {Box::EditSpeedBit, "転送速度を表示"}};

// Everything the run does through its ports, in order, so that tests can see
// what lies between the two stamps.
using Log = std::vector<std::string>;

class RecordingWindow : public measure::CopyWindow {
 public:
  explicit RecordingWindow(Log& log) : log_(log), boxes_(kResultHints) {}
  std::string ReadBox(Box box) override { return boxes_[box]; }
  void WriteBox(Box box, const std::string& text) override {
    log_.push_back("write");
    boxes_[box] = text;
  }
  void EnableCopyButton(bool enabled) noexcept override {
    log_.push_back(enabled ? "enable" : "disable");
    enabled_ = enabled;
  }
  void SetPaths(const std::string& from, const std::string& to) {
    boxes_[Box::EditFrom] = from;
    boxes_[Box::EditTo] = to;
  }
  std::map<Box, std::string> Results() const {
    std::map<Box, std::string> results = boxes_;
    results.erase(Box::EditFrom);
    results.erase(Box::EditTo);
    return results;
  }
  bool enabled() const { return enabled_; }

 private:
  Log& log_;
  std::map<Box, std::string> boxes_;
  bool enabled_ = true;
};

// Hands out readings at the given milliseconds after 12:00 on 16 December 2026.
class ScriptedClock : public measure::Clock {
 public:
  ScriptedClock(Log& log, std::vector<int> milliseconds) : log_(log), script_(milliseconds) {}
  measure::ClockReading Now() override {
    log_.push_back("stamp");
    const int ms = script_.at(next_++);
    if (ms < 0) return {10000, 1, 1, 0, 0, 0, 0};  // a clock beyond what a stamp holds
    return {2026,
            12,
            16,
            12,
            static_cast<std::uint16_t>(ms / 60000),
            static_cast<std::uint16_t>(ms / 1000 % 60),
            static_cast<std::uint16_t>(ms % 1000)};
  }

 private:
  Log& log_;
  std::vector<int> script_;
  std::size_t next_ = 0;
};

class LoggingFileSystem : public measure::FileSystem {
 public:
  explicit LoggingFileSystem(Log& log) : log_(log) {}
  bool FileExists(const std::string& path) override { return real_.FileExists(path); }
  void DeleteFile(const std::string& path) override {
    log_.push_back("delete");
    real_.DeleteFile(path);
  }
  measure::SourceInfo OpenForSize(const std::string& path) override {
    log_.push_back("size");
    return real_.OpenForSize(path);
  }
  bool IsSameFile(const std::string& path, const measure::SourceInfo& file) override {
    return real_.IsSameFile(path, file);
  }
  void CopyFile(const std::string& from, const std::string& to) override {
    log_.push_back("copy");
    real_.CopyFile(from, to);
  }

 private:
  Log& log_;
  measure::PosixFileSystem real_;
};

class CopyRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder for each test; names are no use here, parameterised ones hold a "/".
    std::string pattern = (fs::temp_directory_path() / "luminaka-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(PathOf(name), std::ios::binary) << content;
    return PathOf(name);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // One run with the given boxes and clock script; the state starts as a new window's.
  void Run(const std::string& from, const std::string& to, std::vector<int> clockScript) {
    window_.SetPaths(from, to);
    ScriptedClock clock(log_, std::move(clockScript));
    measure::RunCopy(state_, window_, fileSystem_, clock, {':', '.'});
  }

  fs::path folder_;
  Log log_;
  RecordingWindow window_{log_};
  LoggingFileSystem fileSystem_{log_};
  measure::MeasurementState state_;
};

TEST_F(CopyRunTest, CopiesTheFileAndShowsItsFigures) {
  const std::string content(1'000'000, 'x');
  const std::string from = Write("source.bin", content);
  const std::string to = PathOf("copy.bin");

  Run(from, to, {1000, 1104});

  EXPECT_EQ(Read(to), content);
  const std::map<Box, std::string> expected = {{Box::EditSize, "1000000"},
                                               {Box::EditResult, "00:00:00.104"},
                                               {Box::EditSpeed, "9.61538461538461"},
                                               {Box::EditSpeedBit, "76.9230769230769"}};
  EXPECT_EQ(window_.Results(), expected);
  EXPECT_EQ(state_.FromPath, from);
  EXPECT_EQ(state_.ToPath, to);
  EXPECT_EQ(state_.SourceSize, 1'000'000);
  EXPECT_EQ(state_.EndTime - state_.StartTime, measure::StampOf({2026, 12, 16, 12, 0, 1, 104}) -
                                                   measure::StampOf({2026, 12, 16, 12, 0, 1, 0}));
  // Sizing, the button and every text stay outside the two stamps.
  const Log steps = {"size",   "disable", "stamp", "copy",  "stamp",
                     "enable", "write",   "write", "write", "write"};
  EXPECT_EQ(log_, steps);
  EXPECT_EQ(fs::status(to).permissions(), fs::status(from).permissions());
}

TEST_F(CopyRunTest, ShowsTheFastTextBelowATenthOfASecond) {
  const std::string from = Write("source.bin", std::string(1'000'000, 'y'));
  Run(from, PathOf("fast.bin"), {0, 99});
  EXPECT_EQ(window_.Results().at(Box::EditResult), "00:00:00.99");
  EXPECT_EQ(window_.Results().at(Box::EditSpeed), "とっても速い");
  EXPECT_EQ(window_.Results().at(Box::EditSpeedBit), "とっても速い");

  Run(from, PathOf("fast.bin"), {0, 100});
  EXPECT_EQ(window_.Results().at(Box::EditSpeed), "10");
  EXPECT_EQ(window_.Results().at(Box::EditSpeedBit), "80");
}

TEST_F(CopyRunTest, ReplacesAnExistingDestinationRunAfterRun) {
  const std::string from = Write("source.txt", "new content");
  const std::string to = Write("old.txt", "an older and longer content");
  Run(from, to, {0, 200});
  EXPECT_EQ(Read(to), "new content");

  log_.clear();
  Write("source.txt", "second");
  Run(from, to, {0, 300});
  EXPECT_EQ(Read(to), "second");
  EXPECT_EQ(log_.front(), "size");
  EXPECT_EQ(log_.at(1), "delete");
  EXPECT_EQ(window_.Results().at(Box::EditSize), "6");
  EXPECT_EQ(window_.Results().at(Box::EditResult), "00:00:00.300");
}

TEST_F(CopyRunTest, ADanglingLinkAsDestinationIsReplacedNotFollowed) {
  const std::string from = Write("source.txt", "data");
  fs::create_symlink(PathOf("nowhere/target.txt"), PathOf("dangling"));
  Run(from, PathOf("dangling"), {0, 100});
  EXPECT_FALSE(fs::is_symlink(PathOf("dangling")));
  EXPECT_EQ(Read(PathOf("dangling")), "data");
  EXPECT_FALSE(fs::exists(PathOf("nowhere")));
}

// Each failure: the exact message, the source untouched, the destination as it
// must be, the result boxes as they were and the button enabled.
struct FailureCase {
  const char* name;
  // Prepares the folder; returns the source and destination box texts.
  std::pair<std::string, std::string> (*prepare)(const fs::path& folder);
  // The expected message, given the two box texts.
  std::string (*message)(const std::string& from, const std::string& to);
  bool copyStarted;
  bool holdSourceOpen = false;
};

std::string CannotOpen(const std::string& from, const std::string&) {
  return "ファイル " + from + " は開けません";
}
std::string SameFile(const std::string&, const std::string& to) {
  return "ファイル " + to + " はコピー元と同じファイルです";
}
std::string CannotCopy(const std::string& from, const std::string& to, const char* reason) {
  return "ファイル " + from + " を " + to + " にコピーできません (" + reason + ")";
}

std::string Put(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class CopyRunFailure : public CopyRunTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CopyRunFailure, LeavesEverythingAsItWas) {
  const auto [from, to] = GetParam().prepare(folder_);
  const std::string sourceBefore = Read(PathOf("source.txt"));
  std::map<fs::path, std::string> entriesBefore;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    entriesBefore[entry.path()] = entry.is_regular_file() ? Read(entry.path()) : "";
  }
  const int holder = GetParam().holdSourceOpen ? open(from.c_str(), O_RDONLY) : -1;

  try {
    Run(from, to, {0, 500});
    FAIL() << "the run did not fail";
  } catch (const measure::Exception& error) {
    EXPECT_EQ(error.what(), GetParam().message(from, to));
  }
  if (holder >= 0) close(holder);

  EXPECT_EQ(Read(PathOf("source.txt")), sourceBefore);
  std::map<fs::path, std::string> entriesAfter;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    entriesAfter[entry.path()] = entry.is_regular_file() ? Read(entry.path()) : "";
  }
  EXPECT_EQ(entriesAfter, entriesBefore);
  EXPECT_EQ(window_.Results(), kResultHints);
  EXPECT_TRUE(window_.enabled());
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "copy"), GetParam().copyStarted ? 1 : 0);
  EXPECT_EQ(state_.FromPath, from);
  EXPECT_EQ(state_.ToPath, to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRunFailure,
    testing::Values(
        FailureCase{"missing source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      return std::pair{(f / "absent.txt").string(), Put(f / "dest.txt", "old")};
                    },
                    CannotOpen, false},
        FailureCase{"hint text as source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      return std::pair{std::string("コピー元のファイルを指定してください。"),
                                       std::string("コピー先のファイルを指定してください。")};
                    },
                    CannotOpen, false},
        FailureCase{"empty source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      return std::pair{std::string(), Put(f / "dest.txt", "old")};
                    },
                    CannotOpen, false},
        FailureCase{"directory as source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      fs::create_directory(f / "folder");
                      return std::pair{(f / "folder").string(), Put(f / "dest.txt", "old")};
                    },
                    CannotOpen, false},
        FailureCase{"fifo as source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      mkfifo((f / "fifo").c_str(), 0600);
                      return std::pair{(f / "fifo").string(), Put(f / "dest.txt", "old")};
                    },
                    CannotOpen, false},
        FailureCase{"source held open elsewhere",
                    [](const fs::path& f) {
                      return std::pair{Put(f / "source.txt", "keep"), Put(f / "dest.txt", "old")};
                    },
                    CannotOpen, false, true},
        FailureCase{"destination is the source",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      return std::pair{source, source};
                    },
                    SameFile, false},
        FailureCase{"destination spells the source differently",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_directory(f / "sub");
                      return std::pair{source, (f / "sub" / ".." / "." / "source.txt").string()};
                    },
                    SameFile, false},
        FailureCase{"destination is a hard link to the source",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_hard_link(source, f / "hard");
                      return std::pair{source, (f / "hard").string()};
                    },
                    SameFile, false},
        FailureCase{"destination is a symbolic link to the source",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_symlink(source, f / "soft");
                      return std::pair{source, (f / "soft").string()};
                    },
                    SameFile, false},
        FailureCase{"destination is a directory",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_directory(f / "target");
                      Put(f / "target" / "inside.txt", "inside");
                      return std::pair{source, (f / "target").string()};
                    },
                    [](const std::string& from, const std::string& to) {
                      return CannotCopy(from, to, "フォルダーです");
                    },
                    true},
        FailureCase{"wildcard destination",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      Put(f / "a.dat", "a");
                      Put(f / "b.dat", "b");
                      return std::pair{source, (f / "missing" / "*.dat").string()};
                    },
                    [](const std::string& from, const std::string& to) {
                      return CannotCopy(from, to, "ファイルまたはフォルダーが見つかりません");
                    },
                    true},
        FailureCase{"missing destination folder",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      return std::pair{source, (f / "no such folder" / "copy.txt").string()};
                    },
                    [](const std::string& from, const std::string& to) {
                      return CannotCopy(from, to, "ファイルまたはフォルダーが見つかりません");
                    },
                    true}));

TEST_F(CopyRunTest, AWildcardInTheDestinationIsTakenLiterally) {
  const std::string from = Write("source.txt", "keep");
  Write("a.dat", "a");
  Write("b.dat", "b");
  Run(from, PathOf("*.dat"), {0, 100});
  EXPECT_EQ(Read(PathOf("a.dat")), "a");
  EXPECT_EQ(Read(PathOf("b.dat")), "b");
  EXPECT_EQ(Read(PathOf("*.dat")), "keep");
}

TEST_F(CopyRunTest, AClockBeyondYear9999StopsTheRunWithTheButtonEnabled) {
  const std::string from = Write("source.txt", "keep");
  const std::string to = PathOf("copy.txt");
  for (const std::vector<int>& script : {std::vector<int>{-1}, std::vector<int>{0, -1}}) {
    log_.clear();
    EXPECT_THROW(Run(from, to, script), measure::EConvertError);
    EXPECT_TRUE(window_.enabled());
    EXPECT_EQ(window_.Results(), kResultHints);
    // Without a start stamp there is nothing to time, so nothing is copied.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "copy"), script.size() == 1 ? 0 : 1);
    fs::remove(to);
  }
}

TEST(InitialiseState, EmptiesThePathsAndTakesTwoStamps) {
  Log log;
  ScriptedClock clock(log, {10, 20});
  measure::MeasurementState state{"a", "b", 1, 2, 3};
  measure::InitialiseState(state, clock);
  EXPECT_EQ(state.FromPath, "");
  EXPECT_EQ(state.ToPath, "");
  EXPECT_EQ(state.StartTime, measure::StampOf({2026, 12, 16, 12, 0, 0, 10}));
  EXPECT_EQ(state.EndTime, measure::StampOf({2026, 12, 16, 12, 0, 0, 20}));
  EXPECT_EQ(state.SourceSize, 0);
}

}  // namespace
