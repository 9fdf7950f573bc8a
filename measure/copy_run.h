// One measured copy: from the two path boxes to the four result boxes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "measure/clock.h"
#include "measure/count_reader.h"
#include "measure/errors.h"
#include "measure/file_system.h"
#include "measure/format_settings.h"
#include "measure/messages.h"

namespace measure {

/// The throughput of one copy in decimal megabytes and megabits per second.
struct Throughput {
  double megabytes;
  double megabits;
};

/// size / seconds / 10^6 in 80-bit extended arithmetic, rounded to double once; megabits = 8x.
Throughput ThroughputOf(std::int64_t size, double seconds);

/// The boxes of the window the copy run reads and writes.
enum class Box { EditFrom, EditTo, EditSize, EditResult, EditSpeed, EditSpeedBit };

/// The copy while the timed part runs: how far it got, for a window to show, and how to end it.
struct RunningCopy {
  /// The count as last read; asks for a fresh reading and never waits for one. From any thread.
  std::function<CountReading()> copied;
  /// The source's size.
  std::int64_t total = 0;
  /// When the start stamp was taken, on the steady clock; none before it. From any thread.
  std::function<std::optional<std::chrono::steady_clock::time_point>()> began;
  /// Makes the run end soon with ECopyStopped, the copy discarded, wherever the request falls
  /// before the end stamp, also before the timed part has reached the copy; after the end stamp it
  /// changes nothing. From any thread, and once is enough.
  std::function<void()> stop;
  /// Removes (or empties) the destination while the copy is stuck, right before the program ends;
  /// from any thread.
  std::function<void()> discard;
};

/// What the copy run needs of its window.
class CopyWindow {
 public:
  virtual ~CopyWindow() = default;
  /// The whole text of the box, untrimmed, as UTF-8.
  virtual std::string ReadBox(Box box) = 0;
  /// Replaces the whole text of the box.
  virtual void WriteBox(Box box, const std::string& text) = 0;
  /// Enables or disables the copy button; must not throw.
  virtual void EnableCopyButton(bool enabled) noexcept = 0;
  /// Shows a note on the figures of the copy that just succeeded, with them, and what screen
  /// readers say of it; a window without a place for it shows none.
  virtual void ShowNote(const std::string& /*text*/, const std::string& /*spoken*/) {}
  /// Takes the note away again, as the next copy begins; nothing where none is shown.
  virtual void HideNote() {}
  /// Runs the timed part (start stamp, copy, end stamp) to its end and rethrows what it threw;
  /// a window may run it on another thread and keep drawing, showing progress and taking a stop
  /// meanwhile.
  virtual void RunTimed(const std::function<void()>& timed, const RunningCopy& /*copy*/) {
    timed();
  }
};

/// The measurement state the window keeps between runs.
struct MeasurementState {
  std::string FromPath;
  std::string ToPath;
  double StartTime = 0;
  double EndTime = 0;
  std::int64_t SourceSize = 0;
};

/// The state of a new window: no paths, two fresh stamps, size zero.
void InitialiseState(MeasurementState& state, Clock& clock);

/// The copy run; throws EFOpenError, ECopyError or EConvertError, leaving the results as they were.
void RunCopy(MeasurementState& state, CopyWindow& window, FileSystem& fileSystem, Clock& clock,
             const FormatSettings& settings = CurrentFormatSettings());

}  // namespace measure
