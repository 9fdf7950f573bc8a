// The copy run: size the source, clear the destination, time one whole-file copy.
#include "copy_run.h"

#include "elapsed_time.h"
#include "errors.h"
#include "extended.h"
#include "figure_text.h"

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
  state.FromPath = window.ReadBox(Box::EditFrom);
  state.ToPath = window.ReadBox(Box::EditTo);

  const SourceInfo source = fileSystem.OpenForSize(state.FromPath);
  state.SourceSize = source.size;

  // Removing a destination that is the source itself would destroy the very
  // file the user wants to measure.
  if (fileSystem.IsSameFile(state.ToPath, source)) {
    throw ECopyError(FormatMessage("ファイル %s はコピー元と同じファイルです", {state.ToPath}));
  }
  if (fileSystem.FileExists(state.ToPath)) fileSystem.DeleteFile(state.ToPath);

  {
    // Only the copy lies between the two stamps.
    DisabledCopyButton disabled(window);
    window.RunTimed([&] {
      state.StartTime = StampOf(clock.Now());
      fileSystem.CopyFile(state.FromPath, state.ToPath);
      state.EndTime = StampOf(clock.Now());
    });
  }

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
}

}  // namespace measure
