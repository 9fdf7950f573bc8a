// The window's copy runs, whole and stopped, over the copy run's fakes for the window.
#include "bench/common/window_copies.h"

#include "bench/common/process.h"
#include "bench/common/statistics.h"
#include "copy_fakes.h"
#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/errors.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/system_clock.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// The window's beat: it looks at the copy's progress and repeats a stop request this often.
constexpr auto kWindowBeat = std::chrono::milliseconds(20);

// A window that watches the progress on the window's beat and, once the share of the file is on
// the device, slows the device down where the plan says so and requests the stop, once.
class StoppingWindow final : public support::CopyingThreadWindow {
 public:
  StoppingWindow(const fs::path& from, const fs::path& to, const StopPlan& plan) : plan_(plan) {
    recorded().SetPaths(from.string(), to.string());
  }
  /// When the stop was requested; 0 where the copy ended first.
  double request() const { return request_; }
  double endedAt() const { return MonotonicSeconds(timedEnded()); }

 private:
  void Watch(const measure::RunningCopy& running, const EndedWithin& endedWithin) override {
    const auto due = static_cast<std::int64_t>(plan_.share * static_cast<double>(running.total));
    bool over = false;
    while (!(over = endedWithin(kWindowBeat)) && running.copied().bytes < due) {
    }
    if (!over && plan_.slowDown) {
      plan_.slowDown();
      over = endedWithin(plan_.afterSlowing);
    }
    if (!over) {
      request_ = MonotonicSeconds();
      running.stop();
    }
  }

  const StopPlan& plan_;
  double request_ = 0;
};

}  // namespace

double CopyAsTheWindowDoes(const fs::path& from, const fs::path& to) {
  support::RecordingWindow window;
  window.SetPaths(from.string(), to.string());
  measure::PosixFileSystem fileSystem;
  measure::SystemClock clock;
  measure::MeasurementState state;
  measure::RunCopy(state, window, fileSystem, clock, {':', '.'});
  return measure::ElapsedToSeconds(state.EndTime - state.StartTime);
}

StopSample StopOnce(const fs::path& from, const fs::path& to, const StopPlan& plan) {
  StoppingWindow window(from, to, plan);
  measure::PosixFileSystem fileSystem;
  measure::SystemClock clock;
  measure::MeasurementState state;
  try {
    measure::RunCopy(state, window, fileSystem, clock, {':', '.'});
  } catch (const measure::ECopyStopped&) {
    const double returned = MonotonicSeconds();
    if (window.request() == 0) throw Failure("a copy stopped before it was asked to");
    if (fs::exists(to)) throw Failure("the stopped copy left " + to.string());
    return {window.endedAt() - window.request(), returned - window.request()};
  }
  throw Failure("the copy of " + from.string() + " ended before it was stopped");
}

}  // namespace bench
