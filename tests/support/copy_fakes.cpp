// The fakes of the copy run's ports.
#include "copy_fakes.h"

#include <fcntl.h>
#include <cerrno>
#include <chrono>
#include <exception>
#include <semaphore>
#include <thread>
#include <utility>

#include "measure/posix/source_file.h"

namespace support {

using measure::Box;

// Stands in for the window, the clock and the file system that a copy run works with. Fakes given
// a Note tell it the calls they get, so one shared Note shows the order across all three.
// RecordingWindow keeps the box texts in a map and runs the timed part on the caller's thread,
// while CopyingThreadWindow uses those same boxes but runs it on a second thread that a subclass
// watches. PassThroughFileSystem forwards to a real file system, and its subclasses change what
// comes back. The functions at the end make single system calls fail.
const std::map<Box, std::string> kResultHints = {{Box::EditSize, "ファイルサイズを表示"},
                                                 {Box::EditResult, "計測時間を表示"},
                                                 {Box::EditSpeed, "転送速度を表示"},
                                                 {Box::EditSpeedBit, "転送速度を表示"}};

// The figures agree with each other: 1048576 bytes in 0.250 s are 4194304 bytes a second, so
// 4.194304 million bytes, and eight times that, 33.554432 million bits.
const std::map<Box, std::string> kEarlierResults = {{Box::EditSize, "1048576"},
                                                    {Box::EditResult, "00:00:00.250"},
                                                    {Box::EditSpeed, "4.194304"},
                                                    {Box::EditSpeedBit, "33.554432"}};

std::string BoxName(Box box) {
  switch (box) {
    case Box::EditFrom:
      return "EditFrom";
    case Box::EditTo:
      return "EditTo";
    case Box::EditSize:
      return "EditSize";
    case Box::EditResult:
      return "EditResult";
    case Box::EditSpeed:
      return "EditSpeed";
    case Box::EditSpeedBit:
      // Leaves for the return below, so that the function returns on every path without a default
      // case.
      break;
  }
  return "EditSpeedBit";
}

RecordingWindow::RecordingWindow(const std::map<Box, std::string>& results, Note note)
    : boxes_(results), note_(std::move(note)) {}

std::string RecordingWindow::ReadBox(Box box) {
  if (note_) note_("ReadBox " + BoxName(box));
  // A box that has no text yet gets an empty entry here, so reading a path before SetPaths gives
  // "".
  return boxes_[box];
}

void RecordingWindow::WriteBox(Box box, const std::string& text) {
  if (note_) note_("WriteBox " + BoxName(box));
  boxes_[box] = text;
}

void RecordingWindow::EnableCopyButton(bool enabled) noexcept {
  // As this is noexcept, a Note that throws here ends the program.
  if (note_) note_(enabled ? "EnableCopyButton true" : "EnableCopyButton false");
  enabled_ = enabled;
}

void RecordingWindow::ShowNote(const std::string& text, const std::string& spoken) {
  shownNote_ = text;
  spokenNote_ = spoken;
}

void RecordingWindow::HideNote() {
  shownNote_.clear();
  spokenNote_.clear();
}

void RecordingWindow::RunTimed(const std::function<void()>& timed,
                               const measure::RunningCopy& copy) {
  // What the timed part throws leaves at once, with the progress count and the last figures
  // unchanged.
  timed();
  ++progressCalls_;
  // The count comes in on a thread of its own, a moment after it is asked for.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Asks at least once, then again until the count reaches the total. After five seconds the last
  // count stands, so a copy that falls short shows in lastCopied() and does not hang the test.
  do {
    lastCopied_ = copy.copied().bytes;
  } while (lastCopied_ != copy.total && std::chrono::steady_clock::now() < giveUp);
  lastTotal_ = copy.total;
}

void RecordingWindow::SetPaths(const std::string& from, const std::string& to) {
  // Goes straight to the map, so the Note hears nothing of it, unlike WriteBox.
  boxes_[Box::EditFrom] = from;
  boxes_[Box::EditTo] = to;
}

std::map<Box, std::string> RecordingWindow::Results() const {
  // The paths are taken out of a copy; what is left can be compared with kEarlierResults or
  // kResultHints.
  std::map<Box, std::string> results = boxes_;
  results.erase(Box::EditFrom);
  results.erase(Box::EditTo);
  return results;
}

std::string CopyingThreadWindow::ReadBox(Box box) { return recorded_.ReadBox(box); }

void CopyingThreadWindow::WriteBox(Box box, const std::string& text) {
  recorded_.WriteBox(box, text);
}

void CopyingThreadWindow::EnableCopyButton(bool enabled) noexcept {
  recorded_.EnableCopyButton(enabled);
}

void CopyingThreadWindow::RunTimed(const std::function<void()>& timed,
                                   const measure::RunningCopy& running) {
  std::binary_semaphore ended(0);
  std::exception_ptr failure;
  // The thread uses this function's locals by reference, so it has to be joined before they go.
  std::thread copy([&] {
    try {
      timed();
    } catch (...) {
      // An exception that left the thread would end the program, so it is kept and thrown again on
      // the caller's thread.
      failure = std::current_exception();
    }
    // Set before the release, so that whoever has seen the semaphore taken can read the time
    // without a race.
    timedEnded_ = std::chrono::steady_clock::now();
    ended.release();
  });
  bool over = false;
  Watch(running, [&ended, &over](std::chrono::milliseconds limit) {
    // The semaphore is released just once. Remembering that it was taken lets later calls answer
    // true at once, where they would otherwise wait out their limit and answer false.
    over = over || ended.try_acquire_for(limit);
    return over;
  });
  // Waits only where the watch has not already taken the single release; a second acquire would
  // block forever.
  if (!over) ended.acquire();
  copy.join();
  if (failure) std::rethrow_exception(failure);
}

ScriptedClock::ScriptedClock(std::vector<int> milliseconds, Note note)
    : script_(std::move(milliseconds)), note_(std::move(note)) {}

measure::ClockReading ScriptedClock::Now() {
  if (note_) note_("stamp");
  // The index wraps round, so {0, 250} reads 0, 250, 0, 250 and so on. The script needs at least
  // one entry, since its size is the divisor.
  const int ms = script_.at(next_++ % script_.size());
  if (ms < 0) return {10000, 1, 1, 0, 0, 0, 0};
  using namespace std::chrono;
  // 250 gives 12:00:00.250 on the 16th; 43200250, twelve hours more, gives 00:00:00.250 on the
  // 17th.
  const sys_time<milliseconds> at =
      sys_days{year{2026} / December / 16} + hours{12} + milliseconds{ms};
  // Splits the instant at midnight: the whole days give the date, and what remains gives the time
  // of day.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  return {static_cast<std::uint16_t>(static_cast<int>(date.year())),
          static_cast<std::uint16_t>(static_cast<unsigned>(date.month())),
          static_cast<std::uint16_t>(static_cast<unsigned>(date.day())),
          static_cast<std::uint16_t>(time.hours().count()),
          static_cast<std::uint16_t>(time.minutes().count()),
          static_cast<std::uint16_t>(time.seconds().count()),
          static_cast<std::uint16_t>(time.subseconds().count())};
}

PassThroughFileSystem::PassThroughFileSystem(Note note, const measure::SystemCalls& calls,
                                             std::string systemRoot)
    : real_(calls, std::move(systemRoot)), note_(std::move(note)) {}

void PassThroughFileSystem::Noted(const std::string& call) const {
  // Calling an empty std::function would throw, so a file system without a Note skips this.
  if (note_) note_(call);
}

std::unique_ptr<measure::Source> PassThroughFileSystem::OpenSource(const std::string& path) {
  Noted("OpenSource");
  return real_.OpenSource(path);
}

measure::DestinationKind PassThroughFileSystem::ExamineDestination(const std::string& path,
                                                                   const measure::Source& source) {
  Noted("ExamineDestination");
  return real_.ExamineDestination(path, source);
}

void PassThroughFileSystem::DeleteFile(const std::string& path) {
  Noted("DeleteFile");
  real_.DeleteFile(path);
}

std::uint64_t PassThroughFileSystem::LinkCount(const measure::Source& source) {
  Noted("LinkCount");
  return real_.LinkCount(source);
}

std::string PassThroughFileSystem::RestoreSource(const measure::Source& source,
                                                 const std::string& removedPath) {
  Noted("RestoreSource");
  return real_.RestoreSource(source, removedPath);
}

std::unique_ptr<measure::Destination> PassThroughFileSystem::OpenDestination(
    const std::string& path, const measure::Source& source) {
  Noted("OpenDestination");
  return real_.OpenDestination(path, source);
}

void PassThroughFileSystem::ReadySource(measure::Source& source,
                                        measure::Destination& destination) {
  Noted("ReadySource");
  real_.ReadySource(source, destination);
}

std::int64_t PassThroughFileSystem::CopyFile(const measure::Source& source,
                                             measure::Destination& destination,
                                             std::int64_t limit) {
  Noted("CopyFile");
  return real_.CopyFile(source, destination, limit);
}

void PassThroughFileSystem::StopCopy(measure::Destination& destination) noexcept {
  // Passed on without a note, as WrittenSizeReading and KeepDestination are, so these do not show
  // in a test's list of calls.
  real_.StopCopy(destination);
}

std::function<std::int64_t()> PassThroughFileSystem::WrittenSizeReading(
    const measure::Destination& destination) {
  return real_.WrittenSizeReading(destination);
}

measure::Discarded PassThroughFileSystem::DiscardDestination(
    measure::Destination& destination) noexcept {
  Noted("DiscardDestination");
  return real_.DiscardDestination(destination);
}

void PassThroughFileSystem::KeepDestination(measure::Destination& destination) noexcept {
  real_.KeepDestination(destination);
}

void LaidOutFileSystem::ReadySource(measure::Source& source, measure::Destination& destination) {
  PassThroughFileSystem::ReadySource(source, destination);
  // Set after the real call, so that the given layout stands whatever that call found. The cast is
  // unchecked: the source must be a measure::SourceFile.
  static_cast<measure::SourceFile&>(source).layout = layout_;
}

measure::DestinationKind BlindToTheSource::ExamineDestination(const std::string& path,
                                                              const measure::Source& source) {
  const measure::DestinationKind kind = PassThroughFileSystem::ExamineDestination(path, source);
  // Only the answer Source is changed, to Replaceable; the real check still runs and is noted, and
  // its other answers pass through.
  return kind == measure::DestinationKind::Source ? measure::DestinationKind::Replaceable : kind;
}

ssize_t RefusedSendFile(int, int, off_t*, std::size_t) {
  // Fails the way sendfile does, with -1 and errno, and leaves the offset untouched.
  errno = EINVAL;
  return -1;
}

const measure::SystemCalls& CallsWithRefusedSendFile() {
  // Built on the first call from a copy of the real table, which itself stays as it was. Being
  // static, it outlives any file system that is handed the reference.
  static const measure::SystemCalls calls = [] {
    measure::SystemCalls refused = measure::RealSystemCalls();
    refused.sendFile = RefusedSendFile;
    return refused;
  }();
  return calls;
}

int RefusedDirectFcntl(int fd, int command, int argument) {
  // The argument holds file status flags only under F_SETFL, so the bit is tested there alone. An
  // F_SETFL without O_DIRECT, such as one that turns it off, reaches the kernel.
  if (command == F_SETFL && (argument & O_DIRECT) != 0) {
    errno = EINVAL;
    return -1;
  }
  return ::fcntl(fd, command, argument);
}

}  // namespace support
