// The copy run: size the source, clear the destination, time one whole-file copy.
#include "measure/copy_run.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "measure/count_reader.h"
#include "measure/elapsed_time.h"
#include "measure/errors.h"
#include "measure/extended.h"
#include "measure/figure_text.h"
#include "measure/messages.h"

namespace measure {
namespace {

// A tenth of a second, rounded to the extended format: no double lies between
// it and the double nearest 0.1, so 100 ms is not fast and 99 ms is.
constexpr Extended kFastThreshold = 0.1L;

// The copy button stays disabled for exactly the lifetime of this object,
// whichever way the copy ends.
class DisabledCopyButton {
 public:
  explicit DisabledCopyButton(CopyWindow& window) : window_(window) {
    window_.EnableCopyButton(false);
  }
  DisabledCopyButton(const DisabledCopyButton&) = delete;
  DisabledCopyButton& operator=(const DisabledCopyButton&) = delete;
  ~DisabledCopyButton() { window_.EnableCopyButton(true); }

 private:
  CopyWindow& window_;
};

// The destination is discarded again unless the copy is kept, whichever way
// the run ends: a failed copy leaves no partial file.
class UnfinishedCopy {
 public:
  UnfinishedCopy(FileSystem& fileSystem, Destination& destination)
      : fileSystem_(fileSystem), destination_(destination) {}
  UnfinishedCopy(const UnfinishedCopy&) = delete;
  UnfinishedCopy& operator=(const UnfinishedCopy&) = delete;
  ~UnfinishedCopy() {
    if (!settled_) fileSystem_.DiscardDestination(destination_);
  }
  void Keep() {
    settled_ = true;
    fileSystem_.KeepDestination(destination_);
  }
  Discarded Discard() {
    settled_ = true;
    return fileSystem_.DiscardDestination(destination_);
  }

 private:
  FileSystem& fileSystem_;
  Destination& destination_;
  bool settled_ = false;
};

// The steady clock's count at the start stamp, for a window to time its progress from.
constexpr std::chrono::steady_clock::rep kNotBegun = -1;

std::optional<std::chrono::steady_clock::time_point> BeganAt(
    const std::atomic<std::chrono::steady_clock::rep>& beganAt) {
  const std::chrono::steady_clock::rep count = beganAt;
  if (count == kNotBegun) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(count));
}

// A stop is for the copy until its end stamp. Asked before the stamp, it ends the run as
// stopped, also where the port had finished the copy by then; asked after it, it finds a
// finished copy and changes nothing. The stamp is taken under the same lock as the request, so
// that every request falls on one side of it.
class StopUntilEndStamp {
 public:
  StopUntilEndStamp(FileSystem& fileSystem, Destination& destination)
      : fileSystem_(fileSystem), destination_(destination) {}
  StopUntilEndStamp(const StopUntilEndStamp&) = delete;
  StopUntilEndStamp& operator=(const StopUntilEndStamp&) = delete;

  // From any thread, and once is enough.
  void Request() {
    const std::lock_guard lock(mutex_);
    if (stamped_) return;
    requested_ = true;
    fileSystem_.StopCopy(destination_);
  }
  // The end stamp; throws ECopyStopped where a stop was asked before it.
  double EndStamp(Clock& clock) {
    const std::lock_guard lock(mutex_);
    const double stamp = StampOf(clock.Now());
    stamped_ = true;
    if (requested_) throw ECopyStopped("");
    return stamp;
  }

 private:
  FileSystem& fileSystem_;
  Destination& destination_;
  std::mutex mutex_;
  bool requested_ = false;
  bool stamped_ = false;
};

// Makes room for the copy. An existing file goes, as the copy replaces it;
// what the user would not want replaced is refused before anything changes.
void ClearDestination(const MeasurementState& state, const Source& source, FileSystem& fileSystem) {
  switch (fileSystem.ExamineDestination(state.ToPath, source)) {
    case DestinationKind::None:
      return;
    case DestinationKind::Source:
      throw ECopyError(SameFileMessage(state.ToPath));
    case DestinationKind::Folder:
      throw ECopyError(CannotCopyMessage(state.FromPath, state.ToPath, ReasonText(EISDIR)));
    case DestinationKind::Special:
      throw ECopyError(CannotCopyMessage(state.FromPath, state.ToPath, kNotARegularFileReason));
    case DestinationKind::Replaceable:
      break;
  }
  fileSystem.DeleteFile(state.ToPath);
  // Whatever the checks saw, a removal that lowered the source's link count
  // took one of its names: it is put back before anything else happens.
  if (fileSystem.LinkCount(source) < source.Names()) {
    const std::string restored = fileSystem.RestoreSource(source, state.ToPath);
    throw ECopyError(SourceRestoredMessage(state.ToPath, restored));
  }
}

// Holes and unwritten space are read from no device, and compressed data moves less than the
// copy counts: the figure is the copy's, and the window says it is not the device's.
const char* LayoutNote(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::Written:
      return nullptr;
    case SourceLayout::Unallocated:
      return kUnallocatedSourceNote;
    case SourceLayout::Compressed:
      return kCompressedSourceNote;
  }
  return nullptr;
}

// The same figure means memory after a copy onto an internal disk and the device after one onto
// a stick: the line below the figures says what each end was. A note on the source, which the
// line has no room beside, stands in its place, and screen readers hear both.
void ShowFigureNote(SourceLayout layout, const std::optional<EndStorage>& from,
                    const std::optional<EndStorage>& to, CopyWindow& window) {
  const char* layoutNote = LayoutNote(layout);
  if (!from || !to) {
    if (layoutNote != nullptr) window.ShowNote(layoutNote, layoutNote);
    return;
  }
  const std::string spoken = StorageSpoken(*from, *to);
  if (layoutNote != nullptr) {
    window.ShowNote(layoutNote, layoutNote + std::string(kSpokenJoin) + spoken);
  } else {
    window.ShowNote(StorageLine(*from, *to), spoken);
  }
}

}  // namespace

Throughput ThroughputOf(std::int64_t size, double seconds) {
  const Extended bytesPerSecond = static_cast<Extended>(size) / static_cast<Extended>(seconds);
  const Extended megabytesPerSecond = bytesPerSecond / 1'000'000.0L;
  const auto megabytes = static_cast<double>(megabytesPerSecond);
  return {megabytes, megabytes * 8};
}

void InitialiseState(MeasurementState& state, Clock& clock) {
  state.FromPath.clear();
  state.ToPath.clear();
  state.StartTime = StampOf(clock.Now());
  state.EndTime = StampOf(clock.Now());
  state.SourceSize = 0;
}

void RunCopy(MeasurementState& state, CopyWindow& window, FileSystem& fileSystem, Clock& clock,
             const FormatSettings& settings) {
  window.HideNote();
  state.FromPath = window.ReadBox(Box::EditFrom);
  state.ToPath = window.ReadBox(Box::EditTo);

  const std::unique_ptr<Source> source = fileSystem.OpenSource(state.FromPath);
  state.SourceSize = source->Size();

  ClearDestination(state, *source, fileSystem);
  const std::unique_ptr<Destination> destination =
      fileSystem.OpenDestination(state.ToPath, *source);
  UnfinishedCopy unfinished(fileSystem, *destination);

  // One byte more than the size is enough to tell that the source did not end
  // there, and no source, however endless, is copied any further.
  const std::int64_t limit = state.SourceSize + 1;
  Destination& into = *destination;
  StopUntilEndStamp stop(fileSystem, into);
  std::atomic<std::chrono::steady_clock::rep> beganAt{kNotBegun};
  // The window asks for the count as it draws: a file system slow to answer must not hold it.
  CountReader written(fileSystem.WrittenSizeReading(into));
  const RunningCopy running{[&written] { return written.Latest(); }, state.SourceSize,
                            [&beganAt] { return BeganAt(beganAt); }, [&stop] { stop.Request(); },
                            [&fileSystem, &into] { fileSystem.DiscardDestination(into); }};
  std::int64_t copied = 0;
  bool stamped = false;
  try {
    // Only the copy lies between the two stamps.
    DisabledCopyButton disabled(window);
    window.RunTimed(
        [&] {
          // Readied here, where the window stays responsive: writing out what another program
          // left of the source can take as long as a copy.
          fileSystem.ReadySource(*source, into);
          state.StartTime = StampOf(clock.Now());
          beganAt = std::chrono::steady_clock::now().time_since_epoch().count();
          copied = fileSystem.CopyFile(*source, into, limit);
          state.EndTime = stop.EndStamp(clock);
          stamped = true;
        },
        running);
  } catch (const ECopyStopped&) {
    // The message says what became of the partial copy, once that is known.
    throw ECopyStopped(CopyStoppedMessage(state.ToPath, unfinished.Discard()));
  } catch (const ECopyError& error) {
    // A partial copy that a device gone away keeps is told of, so that the user can find it.
    const Discarded discarded = unfinished.Discard();
    if (discarded.kind != Discarded::Stranded) throw;
    throw ECopyError(CopyStrandedMessage(error.what(), discarded), error.detail());
  } catch (...) {
    // The window stopped waiting for its own reason (it is closing): a copy that was complete
    // by its end stamp stays, as after any request that came too late to stop it.
    if (stamped && copied == state.SourceSize) unfinished.Keep();
    throw;
  }
  // A pseudo file, or a file that changed during the copy, gives another count
  // than its size: the figures would describe something that was not copied.
  if (copied != state.SourceSize) {
    throw ECopyError(CannotCopyMessage(state.FromPath, state.ToPath, kSizeChangedReason));
  }
  unfinished.Keep();

  window.WriteBox(Box::EditSize, SizeText(state.SourceSize));
  const double elapsed = state.EndTime - state.StartTime;
  window.WriteBox(Box::EditResult, TimeText(elapsed, settings.timeSeparator));
  const double seconds = ElapsedToSeconds(elapsed);
  if (static_cast<Extended>(seconds) < kFastThreshold) {
    window.WriteBox(Box::EditSpeed, kFastText);
    window.WriteBox(Box::EditSpeedBit, kFastText);
  } else {
    const Throughput throughput = ThroughputOf(state.SourceSize, seconds);
    window.WriteBox(Box::EditSpeed,
                    ThroughputText(throughput.megabytes, settings.decimalSeparator));
    window.WriteBox(Box::EditSpeedBit,
                    ThroughputText(throughput.megabits, settings.decimalSeparator));
  }
  ShowFigureNote(source->Layout(), fileSystem.SourceStorage(*source),
                 fileSystem.DestinationStorage(*destination), window);
}

}  // namespace measure
