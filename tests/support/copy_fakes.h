// Fakes for the copy run's ports: a recording window, a scripted clock, a pass-through file system.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/copy_run.h"
#include "measure/file_system.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/system_calls.h"

namespace support {

/// Told the name of every call a fake receives, in order.
using Note = std::function<void(const std::string& call)>;

/// The hints the result boxes of a new window show.
extern const std::map<measure::Box, std::string> kResultHints;

/// The four result boxes as an earlier measurement left them; a failed run must keep them.
extern const std::map<measure::Box, std::string> kEarlierResults;

/// The box's name as the window calls it.
std::string BoxName(measure::Box box);

/// A window that keeps its box texts and the state of its copy button.
class RecordingWindow final : public measure::CopyWindow {
 public:
  /// A window whose result boxes hold the given texts; note is told of reads, writes and the
  /// button.
  explicit RecordingWindow(const std::map<measure::Box, std::string>& results = kEarlierResults,
                           Note note = {});
  std::string ReadBox(measure::Box box) override;
  void WriteBox(measure::Box box, const std::string& text) override;
  void EnableCopyButton(bool enabled) noexcept override;
  /// Keeps the note, or takes it away.
  void ShowNote(const std::string& text, const std::string& spoken) override;
  void HideNote() override;
  /// Runs the timed part, then asks its progress how far it got.
  void RunTimed(const std::function<void()>& timed, const measure::RunningCopy& copy) override;
  /// Types the two paths into their boxes.
  void SetPaths(const std::string& from, const std::string& to);
  /// The four result boxes.
  std::map<measure::Box, std::string> Results() const;
  /// Whether the copy button can be pressed.
  bool enabled() const { return enabled_; }
  /// The note shown on the figures, "" for none.
  const std::string& shownNote() const { return shownNote_; }
  /// What screen readers are told of it.
  const std::string& spokenNote() const { return spokenNote_; }
  /// Puts a note up as an earlier run would have.
  void SetNote(const std::string& text) { shownNote_ = text; }
  /// How often progress was asked, and what the last timed part's progress told once it had
  /// run: bytes written, and the total.
  int progressCalls() const { return progressCalls_; }
  std::int64_t lastCopied() const { return lastCopied_; }
  std::int64_t lastTotal() const { return lastTotal_; }

 private:
  std::map<measure::Box, std::string> boxes_;
  Note note_;
  bool enabled_ = true;
  std::string shownNote_;
  std::string spokenNote_;
  int progressCalls_ = 0;
  std::int64_t lastCopied_ = -1;
  std::int64_t lastTotal_ = -1;
};

/// A window that runs the timed part on a thread of its own, as the program's window does, and
/// meanwhile watches the copy from the thread that runs it (Watch); its boxes and its button are
/// a RecordingWindow's. What the timed part throws comes back once it has ended.
class CopyingThreadWindow : public measure::CopyWindow {
 public:
  /// Waits up to the given time for the timed part to end; true once it has.
  using EndedWithin = std::function<bool(std::chrono::milliseconds)>;

  std::string ReadBox(measure::Box box) override;
  void WriteBox(measure::Box box, const std::string& text) override;
  void EnableCopyButton(bool enabled) noexcept override;
  /// Starts the timed part, watches it, then waits for its end where the watch did not.
  void RunTimed(const std::function<void()>& timed, const measure::RunningCopy& running) override;
  /// The boxes and the button.
  RecordingWindow& recorded() { return recorded_; }

 protected:
  /// Watches the running copy until it returns.
  virtual void Watch(const measure::RunningCopy& running, const EndedWithin& endedWithin) = 0;
  /// When the timed part ended, once endedWithin has told so.
  std::chrono::steady_clock::time_point timedEnded() const { return timedEnded_; }

 private:
  RecordingWindow recorded_;
  std::chrono::steady_clock::time_point timedEnded_{};
};

/// Hands out readings at the given milliseconds after 12:00 on 16 December 2026 (into the days
/// after, as far as they reach), over and over;
/// a negative entry reads a year beyond what a stamp holds.
class ScriptedClock final : public measure::Clock {
 public:
  explicit ScriptedClock(std::vector<int> milliseconds, Note note = {});
  measure::ClockReading Now() override;

 private:
  std::vector<int> script_;
  Note note_;
  std::size_t next_ = 0;
};

/// The real file system, every call noted by its name first; tests override what they fake.
class PassThroughFileSystem : public measure::FileSystem {
 public:
  /// Over the given calls, telling external storage by the system tree under systemRoot.
  explicit PassThroughFileSystem(Note note = {},
                                 const measure::SystemCalls& calls = measure::RealSystemCalls(),
                                 std::string systemRoot = "/");
  std::unique_ptr<measure::Source> OpenSource(const std::string& path) override;
  measure::DestinationKind ExamineDestination(const std::string& path,
                                              const measure::Source& source) override;
  void DeleteFile(const std::string& path) override;
  std::uint64_t LinkCount(const measure::Source& source) override;
  std::string RestoreSource(const measure::Source& source, const std::string& removedPath) override;
  std::unique_ptr<measure::Destination> OpenDestination(const std::string& path,
                                                        const measure::Source& source) override;
  void ReadySource(measure::Source& source, measure::Destination& destination) override;
  std::int64_t CopyFile(const measure::Source& source, measure::Destination& destination,
                        std::int64_t limit) override;
  void StopCopy(measure::Destination& destination) noexcept override;
  std::function<std::int64_t()> WrittenSizeReading(
      const measure::Destination& destination) override;
  measure::Discarded DiscardDestination(measure::Destination& destination) noexcept override;
  void KeepDestination(measure::Destination& destination) noexcept override;

 protected:
  void Noted(const std::string& call) const;
  measure::PosixFileSystem real_;

 private:
  Note note_;
};

/// The real file system, except that the sources it readies are said to lie as given.
class LaidOutFileSystem final : public PassThroughFileSystem {
 public:
  /// Over the given calls, every call noted by its name first.
  explicit LaidOutFileSystem(measure::SourceLayout layout, Note note = {},
                             const measure::SystemCalls& calls = measure::RealSystemCalls())
      : PassThroughFileSystem(std::move(note), calls), layout_(layout) {}
  void ReadySource(measure::Source& source, measure::Destination& destination) override;
  /// Tells the copy run that the source and the destination lie on these.
  void SetEnds(const measure::EndStorage& from, const measure::EndStorage& to) {
    ends_ = {from, to};
  }
  std::optional<measure::EndStorage> SourceStorage(const measure::Source& /*source*/) override {
    return ends_ ? std::optional(ends_->first) : std::nullopt;
  }
  std::optional<measure::EndStorage> DestinationStorage(
      const measure::Destination& /*destination*/) override {
    return ends_ ? std::optional(ends_->second) : std::nullopt;
  }

 private:
  measure::SourceLayout layout_;
  std::optional<std::pair<measure::EndStorage, measure::EndStorage>> ends_;
};

/// The real file system, except that its destination check never sees the source itself:
/// what only the guard after the removal can then catch.
class BlindToTheSource final : public PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  measure::DestinationKind ExamineDestination(const std::string& path,
                                              const measure::Source& source) override;
};

/// A sendfile the kernel refuses for the files at hand, as it does on some file systems.
ssize_t RefusedSendFile(int outFd, int inFd, off_t* offset, std::size_t count);

/// The system's calls with sendfile refused, so that the read/write fall-back runs.
const measure::SystemCalls& CallsWithRefusedSendFile();

/// An fcntl that refuses to set O_DIRECT, as file systems without direct I/O do, and passes on
/// every other command.
int RefusedDirectFcntl(int fd, int command, int argument);

}  // namespace support
