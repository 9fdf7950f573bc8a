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
#include <string>
#include <utility>
#include <vector>

#include "copy_fakes.h"
#include "expected_texts.h"
#include "files.h"
#include "measure/errors.h"

namespace {

namespace fs = std::filesystem;
using measure::Box;
using support::CannotCopy;
using support::CannotOpen;
using support::kResultHints;
using support::SameFile;

// Everything the run does through its ports, in order, so that tests can see
// what lies between the two stamps.
using Log = std::vector<std::string>;

class CopyRunTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return scratch_.PathOf(name); }
  // Returns the path of the written file, so that a test can use the result directly as the text
  // of a path box.
  std::string Write(const std::string& name, const std::string& content) {
    return support::WriteFile(PathOf(name), content);
  }
  static std::string Read(const std::string& path) { return support::ReadFile(path); }

  // One run with the given boxes and clock script; the state starts as a new window's.
  void Run(const std::string& from, const std::string& to, std::vector<int> clockScript) {
    Run(from, to, std::move(clockScript), fileSystem_);
  }
  // Takes the file system as a parameter so that a test can put in one that misbehaves, while
  // window, state and clock handling stay the same.
  void Run(const std::string& from, const std::string& to, std::vector<int> clockScript,
           measure::FileSystem& fileSystem) {
    // The paths go in through the window's boxes because RunCopy reads them from there; it is not
    // handed them.
    window_.SetPaths(from, to);
    // A new clock for each run: a script covers one run, with one value for the start stamp and
    // one for the end stamp.
    support::ScriptedClock clock(std::move(clockScript), note_);
    measure::RunCopy(state_, window_, fileSystem, clock, {':', '.'});
  }

  // The calls that change or copy something, and the stamps.
  Log Steps() const {
    Log steps;
    for (const std::string& call : log_) {
      // rfind with position 0 can match only at the start, so it tests for a prefix: "ReadBox
      // EditFrom" is dropped, while "ReadySource" stays. The other two names are compared whole.
      if (call.rfind("ReadBox", 0) != 0 && call != "ExamineDestination" && call != "LinkCount") {
        steps.push_back(call);
      }
    }
    return steps;
  }

  // Members are initialised in the order they stand here. folder_ refers into scratch_, and
  // window_ and fileSystem_ are built from note_, so those must come first. log_ stands before
  // everything that writes to it and is therefore destroyed after it.
  support::ScratchFolder scratch_{"luminaka-run"};
  const fs::path& folder_ = scratch_.path();
  Log log_;
  support::Note note_ = [this](const std::string& call) { log_.push_back(call); };
  support::RecordingWindow window_{kResultHints, note_};
  support::PassThroughFileSystem fileSystem_{note_};
  measure::MeasurementState state_;
};

// 1,000,000 bytes in 1104 - 1000 = 104 ms are 1 / 0.104 = 9.615384... megabytes of 1,000,000 bytes
// per second, and eight times that, 76.923..., in megabits. The expected texts carry 15
// significant digits; the first ends in 61 although 53 follows, so a change that rounds up the
// last digit fails here.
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
  // Script values are milliseconds after noon on 16 December 2026, so 1000 is 12:00:01.000. Both
  // sides subtract the same two stamps, which is why an exact comparison holds.
  EXPECT_EQ(state_.EndTime - state_.StartTime, measure::StampOf({2026, 12, 16, 12, 0, 1, 104}) -
                                                   measure::StampOf({2026, 12, 16, 12, 0, 1, 0}));
  // Sizing, the destination's checks, the button and every text stay outside
  // the two stamps; the megabytes go to EditSpeed, the megabits to EditSpeedBit.
  const Log steps = {"OpenSource",
                     "OpenDestination",
                     "EnableCopyButton false",
                     "ReadySource",
                     "stamp",
                     "CopyFile",
                     "stamp",
                     "EnableCopyButton true",
                     "WriteBox EditSize",
                     "WriteBox EditResult",
                     "WriteBox EditSpeed",
                     "WriteBox EditSpeedBit"};
  // No "DeleteFile" appears because copy.bin did not exist before; the test that replaces a
  // destination expects it between the two opens.
  EXPECT_EQ(Steps(), steps);
  // Steps() leaves the box reads out, so that they come first, source before destination, is
  // checked on the full log.
  EXPECT_EQ(log_.at(0), "ReadBox EditFrom");
  EXPECT_EQ(log_.at(1), "ReadBox EditTo");
  EXPECT_EQ(fs::status(to).permissions(), fs::status(from).permissions());
  EXPECT_GE(window_.progressCalls(), 1);
  // The last progress report must reach the total; a display fed from it would otherwise stop
  // short of the end.
  EXPECT_EQ(window_.lastCopied(), 1'000'000);
  EXPECT_EQ(window_.lastTotal(), 1'000'000);
}

// The size box and the time box get their texts whether the copy was fast or not.
TEST_F(CopyRunTest, ShowsTheFastTextBelowATenthOfASecond) {
  // 99 ms is the last value below the limit. The time text shows it as ".99", so the milliseconds
  // are not padded to three digits.
  const std::string from = Write("source.bin", std::string(1'000'000, 'y'));
  Run(from, PathOf("fast.bin"), {0, 99});
  const std::map<Box, std::string> fast = {{Box::EditSize, "1000000"},
                                           {Box::EditResult, "00:00:00.99"},
                                           {Box::EditSpeed, "とっても速い"},
                                           {Box::EditSpeedBit, "とっても速い"}};
  EXPECT_EQ(window_.Results(), fast);

  // Exactly a tenth of a second shows figures, wherever the two stamps lie.
  const std::map<Box, std::string> tenth = {{Box::EditSize, "1000000"},
                                            {Box::EditResult, "00:00:00.100"},
                                            {Box::EditSpeed, "10"},
                                            {Box::EditSpeedBit, "80"}};
  // A day in milliseconds. The largest script value below is about 1,339,200,050, which still fits
  // an int.
  constexpr int kDay = 86'400'000;
  const struct {
    const char* name;
    // Counted from noon, so kDay / 2 is the next midnight and kDay / 2 - 50 puts the stamps 50 ms
    // on either side of it. Fifteen days more lead from 16 to 31 December, and so to the new year.
    // kDay / 2 - 999 starts at 23:59:59.001.
    int start;
  } tenths[] = {
      {"at noon", 0},
      {"across midnight", kDay / 2 - 50},
      {"across the new year", 15 * kDay + kDay / 2 - 50},
      {"in the last second of a day", kDay / 2 - 999},
  };
  for (const auto& c : tenths) {
    SCOPED_TRACE(c.name);
    // The same destination each time, so these runs also replace the copy before them, and the
    // figures must overwrite the fast text left in the window.
    Run(from, PathOf("fast.bin"), {c.start, c.start + 100});
    EXPECT_EQ(window_.Results(), tenth);
  }
}

// With no bytes the throughput is a plain "0", without decimals, while the time box still shows
// the 1234 ms measured.
TEST_F(CopyRunTest, AnEmptySourceShowsNoughtForBothThroughputs) {
  Run(Write("empty.bin", ""), PathOf("copy.bin"), {0, 1234});
  const std::map<Box, std::string> expected = {{Box::EditSize, "0"},
                                               {Box::EditResult, "00:00:01.234"},
                                               {Box::EditSpeed, "0"},
                                               {Box::EditSpeedBit, "0"}};
  EXPECT_EQ(window_.Results(), expected);
  EXPECT_TRUE(fs::exists(PathOf("copy.bin")));
  // Copying nothing still has to create the destination, with a length of zero.
  EXPECT_EQ(fs::file_size(PathOf("copy.bin")), 0u);
}

TEST_F(CopyRunTest, ReplacesAnExistingDestinationRunAfterRun) {
  const std::string from = Write("source.txt", "new content");
  // Longer than what replaces it, 27 bytes against 11, so writing over the old file without
  // cutting it would leave a tail that the comparison finds.
  const std::string to = Write("old.txt", "an older and longer content");
  Run(from, to, {0, 200});
  EXPECT_EQ(Read(to), "new content");

  // Cleared so that Steps() below begins with the second run.
  log_.clear();
  Write("source.txt", "second");
  Run(from, to, {0, 300});
  EXPECT_EQ(Read(to), "second");
  const Log steps = Steps();
  // The source is opened before the old destination is deleted. With the order turned round, a
  // source that cannot be opened would cost the user the old file, which the failure cases below
  // rule out.
  EXPECT_EQ(Log(steps.begin(), steps.begin() + 3),
            (Log{"OpenSource", "DeleteFile", "OpenDestination"}));
  EXPECT_EQ(window_.Results().at(Box::EditSize), "6");
  EXPECT_EQ(window_.Results().at(Box::EditResult), "00:00:00.300");
}

// Each failure: the exact message, the source untouched, every other entry as
// it was, the result boxes and the earlier stamps kept, the button enabled.
struct FailureCase {
  const char* name;
  // Prepares the folder; returns the source and destination box texts.
  std::pair<std::string, std::string> (*prepare)(const fs::path& folder);
  // The expected message, given the two box texts.
  std::string (*message)(const std::string& from, const std::string& to);
  // Whether the source could be opened, so that the run took its size.
  bool sized;
  // When set, the test keeps a read-only descriptor on the source during the run. It has a
  // default, so the cases that do not need it leave it out.
  bool holdSourceOpen = false;
};

// Shares its signature with SameFileFailure, so that either fits FailureCase::message; the
// destination plays no part in this text.
std::string OpenFailure(const std::string& from, const std::string&) { return CannotOpen(from); }
std::string SameFileFailure(const std::string&, const std::string& to) { return SameFile(to); }

std::string Put(const fs::path& path, const std::string& content) {
  return support::WriteFile(path, content);
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class CopyRunFailure : public CopyRunTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CopyRunFailure, LeavesEverythingAsItWas) {
  const auto [from, to] = GetParam().prepare(folder_);
  // Each prepare function writes source.txt, even where the source box names something else; there
  // it is a bystander that must survive too.
  const std::string sourceBefore = Read(PathOf("source.txt"));
  std::map<fs::path, std::string> entriesBefore;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    // Only regular files are read. Opening a FIFO that has no writer would block the test, so
    // FIFOs and directories count by their presence alone. A link to a file counts with the
    // content it leads to.
    entriesBefore[entry.path()] = entry.is_regular_file() ? Read(entry.path()) : "";
  }
  const int holder = GetParam().holdSourceOpen ? open(from.c_str(), O_RDONLY) : -1;
  // Values no run here would produce, so that a kept field can be told from a rewritten one. The
  // run replaces the paths even when it fails, but not the stamps.
  state_ = {"earlier from", "earlier to", 46372.25, 46372.5, 77};

  try {
    Run(from, to, {0, 500});
    FAIL() << "the run did not fail";
  } catch (const measure::Exception& error) {
    // Caught by the base type: this test pins the text of the error, not its exact class.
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
  // These failures come before the timed part, so the script's values 0 and 500 go unused and the
  // button is never switched off.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "stamp"), 0);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "EnableCopyButton false"), 0);
  EXPECT_EQ(state_.FromPath, from);
  EXPECT_EQ(state_.ToPath, to);
  // "keep" has 4 bytes. Where the source could not be opened, the 77 set above remains.
  EXPECT_EQ(state_.SourceSize, GetParam().sized ? 4 : 77);
  EXPECT_EQ(state_.StartTime, 46372.25);
  EXPECT_EQ(state_.EndTime, 46372.5);
}

// The cases run from sources that cannot be opened, through destinations that are the source under
// some other name, to destinations that cannot take a copy. The lambdas capture nothing, as they
// must to convert to the function pointers in FailureCase.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRunFailure,
    testing::Values(
        FailureCase{"missing source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      // dest.txt exists in this and most of the other bad-source cases to show
                      // that a destination is not deleted for a copy that cannot happen.
                      return std::pair{(f / "absent.txt").string(), Put(f / "dest.txt", "old")};
                    },
                    OpenFailure, false},
        FailureCase{"hint text as source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      return std::pair{std::string("コピー元のファイルを指定してください。"),
                                       std::string("コピー先のファイルを指定してください。")};
                    },
                    OpenFailure, false},
        FailureCase{"empty source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      return std::pair{std::string(), Put(f / "dest.txt", "old")};
                    },
                    OpenFailure, false},
        FailureCase{"directory as source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      fs::create_directory(f / "folder");
                      return std::pair{(f / "folder").string(), Put(f / "dest.txt", "old")};
                    },
                    OpenFailure, false},
        FailureCase{"fifo as source",
                    [](const fs::path& f) {
                      Put(f / "source.txt", "keep");
                      // Nothing ever writes to this FIFO, so a run that opened it in the ordinary
                      // blocking way would hang here instead of failing.
                      mkfifo((f / "fifo").c_str(), 0600);
                      return std::pair{(f / "fifo").string(), Put(f / "dest.txt", "old")};
                    },
                    OpenFailure, false},
        FailureCase{"source held open elsewhere",
                    [](const fs::path& f) {
                      return std::pair{Put(f / "source.txt", "keep"), Put(f / "dest.txt", "old")};
                    },
                    OpenFailure, false, true},
        FailureCase{"destination is the source",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      return std::pair{source, source};
                    },
                    SameFileFailure, true},
        FailureCase{"destination spells the source differently",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_directory(f / "sub");
                      // Comparing the two texts would miss this one. The folder "sub" has to
                      // exist, because the system walks through it before going back up with "..".
                      return std::pair{source, (f / "sub" / ".." / "." / "source.txt").string()};
                    },
                    SameFileFailure, true},
        FailureCase{"destination is a hard link to the source",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      // Two equal names for one file: no tidying of the path can reveal it, only
                      // the identity of the file itself.
                      fs::create_hard_link(source, f / "hard");
                      return std::pair{source, (f / "hard").string()};
                    },
                    SameFileFailure, true},
        FailureCase{"destination is a symbolic link to the source",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_symlink(source, f / "soft");
                      return std::pair{source, (f / "soft").string()};
                    },
                    SameFileFailure, true},
        FailureCase{"destination is a directory",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_directory(f / "target");
                      // Something inside the folder, so that the recursive listing would notice if
                      // the run emptied or replaced it.
                      Put(f / "target" / "inside.txt", "inside");
                      return std::pair{source, (f / "target").string()};
                    },
                    [](const std::string& from, const std::string& to) {
                      return CannotCopy(from, to, "フォルダーです");
                    },
                    true},
        FailureCase{"destination is a symbolic link to a directory",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      fs::create_directory(f / "target");
                      // The listing does not follow links to directories, so the link counts as an
                      // entry of its own and must still be there afterwards.
                      fs::create_directory_symlink(f / "target", f / "link");
                      return std::pair{source, (f / "link").string()};
                    },
                    [](const std::string& from, const std::string& to) {
                      return CannotCopy(from, to, "フォルダーです");
                    },
                    true},
        FailureCase{"destination is a fifo",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      // A FIFO could be deleted and replaced like an ordinary file; the run must
                      // refuse it and leave it in place.
                      mkfifo((f / "fifo").c_str(), 0600);
                      return std::pair{source, (f / "fifo").string()};
                    },
                    [](const std::string& from, const std::string& to) {
                      return CannotCopy(
                          from, to, "デバイス、FIFO、ソケットなど、通常のファイルではありません");
                    },
                    true},
        FailureCase{"wildcard destination",
                    [](const fs::path& f) {
                      const std::string source = Put(f / "source.txt", "keep");
                      Put(f / "a.dat", "a");
                      Put(f / "b.dat", "b");
                      // The folder "missing" does not exist, so the name cannot be created. a.dat
                      // and b.dat lie one level up, where a pattern applied too widely would reach
                      // them.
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

// An asterisk is an ordinary character in a file name here: the copy goes into a new file called
// "*.dat", and the files the pattern would match keep their content.
TEST_F(CopyRunTest, AWildcardInTheDestinationIsTakenLiterally) {
  const std::string from = Write("source.txt", "keep");
  Write("a.dat", "a");
  Write("b.dat", "b");
  Run(from, PathOf("*.dat"), {0, 100});
  EXPECT_EQ(Read(PathOf("a.dat")), "a");
  EXPECT_EQ(Read(PathOf("b.dat")), "b");
  EXPECT_EQ(Read(PathOf("*.dat")), "keep");
}

TEST_F(CopyRunTest, AClockBeyondYear9999StopsTheRunWithoutACopyLeft) {
  const std::string from = Write("source.txt", "keep");
  const std::string to = PathOf("copy.txt");
  // A -1 makes the clock throw at that stamp: the first script fails at the start stamp, the
  // second at the end stamp, after the data was copied.
  for (const std::vector<int>& script : {std::vector<int>{-1}, std::vector<int>{0, -1}}) {
    log_.clear();
    EXPECT_THROW(Run(from, to, script), measure::EConvertError);
    EXPECT_TRUE(window_.enabled());
    EXPECT_EQ(window_.Results(), kResultHints);
    // Without a start stamp there is nothing to time, so nothing is copied;
    // a copy without its end stamp is no measurement and goes again.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "CopyFile"), script.size() == 1 ? 0 : 1);
    // The destination is opened before the first stamp, so either failure comes after that point
    // and has to clear it away.
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(Read(from), "keep");
  }
}

// A source that grows while it is copied: the count differs from the size.
class GrowingSource final : public support::PassThroughFileSystem {
 public:
  // The base is built without the fixture's note, so this file system's calls do not reach log_.
  explicit GrowingSource(std::string path) : path_(std::move(path)) {}
  std::int64_t CopyFile(const measure::Source& source, measure::Destination& destination,
                        std::int64_t limit) override {
    // Runs after the size was taken and before the first byte is copied. Append mode keeps the
    // 1000 bytes already there, and the temporary stream is closed at the end of the statement, so
    // the base class finds the longer file.
    std::ofstream(path_, std::ios::binary | std::ios::app) << std::string(100'000, 'g');
    return PassThroughFileSystem::CopyFile(source, destination, limit);
  }

 private:
  std::string path_;
};

TEST_F(CopyRunTest, ACountOtherThanTheSizeIsNoMeasurement) {
  const std::string from = Write("source.txt", std::string(1000, 's'));
  const std::string to = Write("old.txt", "old");
  GrowingSource growing(from);
  try {
    Run(from, to, {0, 500}, growing);
    FAIL() << "the run did not fail";
  } catch (const measure::ECopyError& error) {
    EXPECT_EQ(error.what(), CannotCopy(from, to, "コピーしたバイト数がコピー元の大きさと違います"));
  }
  // The old destination was already removed to make room, so after this failure neither the old
  // content nor the partial copy is left.
  EXPECT_FALSE(fs::exists(to));
  EXPECT_EQ(window_.Results(), kResultHints);
  EXPECT_TRUE(window_.enabled());
  // The size taken before the file grew, not the 101,000 bytes it has now.
  EXPECT_EQ(state_.SourceSize, 1000);
}

// The note comes with the figures alone: after a copy that succeeded, from a source that its
// device does not hold as it reads. Every run takes the note of the run before away, also one
// that fails, before or after its source was readied.
TEST_F(CopyRunTest, TheNoteOnTheFiguresFollowsTheSourcesLayout) {
  using measure::SourceLayout;
  const std::string from = Write("source.bin", std::string(1000, 'n'));
  const std::string to = PathOf("copy.bin");
  const struct {
    const char* name;
    SourceLayout layout;
    std::string note;
  } cases[] = {
      {"written", SourceLayout::Written, ""},
      {"unallocated", SourceLayout::Unallocated, support::kUnallocatedNote},
      {"compressed", SourceLayout::Compressed, support::kCompressedNote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A leftover text, so that the empty note expected for "written" proves that the run cleared
    // it.
    window_.SetNote("the note of the run before");
    support::LaidOutFileSystem laidOut(c.layout);
    Run(from, to, {0, 500}, laidOut);
    EXPECT_EQ(window_.shownNote(), c.note);
  }

  measure::SystemCalls failingCopy = measure::RealSystemCalls();
  // Fails as the system call would, with -1 and errno set, so the error arises in the copy itself,
  // once the source has been readied.
  failingCopy.sendFile = [](int, int, off_t*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  // Unallocated would earn a note after a successful copy, so an empty note here shows that the
  // failure held it back.
  support::LaidOutFileSystem failing(SourceLayout::Unallocated, {}, failingCopy);
  window_.SetNote("the note of the run before");
  EXPECT_THROW(Run(from, to, {0, 500}, failing), measure::ECopyError);
  EXPECT_EQ(window_.shownNote(), "");
  window_.SetNote("the note of the run before");
  // The other failing side: the source cannot even be opened, so the old note has to go before
  // that attempt or in spite of it.
  EXPECT_THROW(Run(PathOf("missing.bin"), to, {0, 500}, failing), measure::EFOpenError);
  EXPECT_EQ(window_.shownNote(), "");
}

// A destination check that misses a hard link of the source: only the link
// count of the held source can tell that the removal took one of its names.
TEST_F(CopyRunTest, ARemovalThatTookANameOfTheSourcePutsItBack) {
  const std::string from = Write("source.txt", "precious");
  const std::string to = PathOf("hard");
  fs::create_hard_link(from, to);
  // Lets the hard link pass as an unrelated file, so the run goes on to delete it as an old
  // destination.
  support::BlindToTheSource blind;
  try {
    Run(from, to, {0, 500}, blind);
    FAIL() << "the run did not fail";
  } catch (const measure::ECopyError& error) {
    EXPECT_EQ(error.what(), support::SourceRestored(to, to));
  }
  EXPECT_EQ(Read(from), "precious");
  // Two names again, as before the run. Equal content would not prove this, since a fresh copy
  // under the second name would read the same; the equivalence check below confirms that both
  // names lead to one file.
  EXPECT_EQ(fs::hard_link_count(from), 2u);
  EXPECT_TRUE(fs::equivalent(from, to));
  EXPECT_EQ(window_.Results(), kResultHints);
}

TEST(InitialiseState, EmptiesThePathsAndTakesTwoStamps) {
  support::ScriptedClock clock({10, 20});
  // Each field starts with a value other than the expected one, so a field left untouched would
  // show. The stamps are taken in order: 10 for the start, 20 for the end.
  measure::MeasurementState state{"a", "b", 1, 2, 3};
  measure::InitialiseState(state, clock);
  EXPECT_EQ(state.FromPath, "");
  EXPECT_EQ(state.ToPath, "");
  EXPECT_EQ(state.StartTime, measure::StampOf({2026, 12, 16, 12, 0, 0, 10}));
  EXPECT_EQ(state.EndTime, measure::StampOf({2026, 12, 16, 12, 0, 0, 20}));
  EXPECT_EQ(state.SourceSize, 0);
}

}  // namespace
