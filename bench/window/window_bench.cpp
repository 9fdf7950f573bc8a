// The copy time the real window shows against that of the core alone, on one warm file.
//
// The window is the program's own main window on the X server of DISPLAY, its copy button
// pressed as a click would press it, so its copy runs on the worker thread while the window
// waits in its event loop. The core alone is the copy run with a window that runs the copy on
// the calling thread. Both take their time from the same two stamps, so the figures compare
// what the user is shown. Each is measured started right away and after an idle pause, in which
// a machine may lower its clock speed or a thread may be moved off the core.
//
// Then the cost of showing how far a copy is: the copy run as the window makes it (on the worker
// thread while this thread waits in its event loop), with the window's progress strip, which also
// keeps the points of the rate curve, and without it, on the same warm file and, as root, onto a
// stick: an ext4 loop device writing straight to its image, marked removable and throttled to 20
// MiB/s.
#include <sys/mount.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/entry.h"
#include "bench/common/external_device.h"
#include "bench/common/machine.h"
#include "bench/common/scratch.h"
#include "bench/common/statistics.h"
#include "bench/common/table.h"
#include "device_lab.h"
#include "files.h"
#include "measure/clock.h"
#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/file_system.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/system_clock.h"
#include "shell/Main.h"
#include "shell/lifetime/busy_work.h"
#include "shell/program_resources.h"
#include "shell/progress_strip.h"
#include "shell/vcl/application.h"

namespace {

namespace fs = std::filesystem;
using measure::Box;

// The copy run's boxes in a map; the copy runs on the calling thread.
class PlainWindow final : public measure::CopyWindow {
 public:
  PlainWindow(const std::string& from, const std::string& to) {
    boxes_[Box::EditFrom] = from;
    boxes_[Box::EditTo] = to;
  }
  std::string ReadBox(Box box) override { return boxes_[box]; }
  void WriteBox(Box box, const std::string& text) override { boxes_[box] = text; }
  void EnableCopyButton(bool /*enabled*/) noexcept override {}

 private:
  std::map<Box, std::string> boxes_;
};

// The copy run as the window makes it, with its progress strip or without it.
class BusyWindow final : public measure::CopyWindow {
 public:
  BusyWindow(QWidget& window, const std::string& from, const std::string& to, bool progress)
      : window_(window), progress_(progress) {
    boxes_[Box::EditFrom] = from;
    boxes_[Box::EditTo] = to;
  }
  std::string ReadBox(Box box) override { return boxes_[box]; }
  void WriteBox(Box box, const std::string& text) override { boxes_[box] = text; }
  void EnableCopyButton(bool /*enabled*/) noexcept override {}
  void RunTimed(const std::function<void()>& timed, const measure::RunningCopy& copy) override {
    std::optional<ProgressStrip> strip;
    if (progress_) strip.emplace(window_, copy, curve_);
    lifetime::RunBusy({timed, copy.stop, copy.discard});
  }

 private:
  QWidget& window_;
  const bool progress_;
  measure::RateCurve curve_;
  std::map<Box, std::string> boxes_;
};

double SecondsOf(const measure::MeasurementState& state) {
  return measure::ElapsedToSeconds(state.EndTime - state.StartTime);
}

double CoreCopy(const fs::path& from, const fs::path& to) {
  measure::MeasurementState state;
  PlainWindow window(from.string(), to.string());
  measure::PosixFileSystem fileSystem;
  measure::SystemClock clock;
  measure::RunCopy(state, window, fileSystem, clock);
  return SecondsOf(state);
}

double WindowCopy(TFormMain& form, const fs::path& from, const fs::path& to) {
  form.EditFrom->SetText(QString::fromStdString(from.string()));
  form.EditTo->SetText(QString::fromStdString(to.string()));
  form.BtnCopy->click();
  return SecondsOf(form.State());
}

double BusyCopy(QWidget& window, const fs::path& from, const fs::path& to, bool progress) {
  measure::MeasurementState state;
  BusyWindow boxes(window, from.string(), to.string(), progress);
  measure::PosixFileSystem fileSystem;
  measure::SystemClock clock;
  measure::RunCopy(state, boxes, fileSystem, clock);
  return SecondsOf(state);
}

struct ProgressSamples {
  std::vector<double> without;
  std::vector<double> with;
};

// Copies in turns without and with the strip, the order alternating by round; before each copy
// the last one is removed and, with sync, the device left idle.
ProgressSamples MeasureProgress(QWidget& window, const fs::path& from, const fs::path& to,
                                int rounds, bool sync) {
  ProgressSamples samples;
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool progress = (side + round) % 2 == 1;
      fs::remove(to);
      if (sync) ::sync();
      (progress ? samples.with : samples.without).push_back(BusyCopy(window, from, to, progress));
    }
  }
  return samples;
}

void AddProgressRow(bench::Table& table, const std::string& copy, const ProgressSamples& samples) {
  const bench::Summary without = bench::Summarise(samples.without);
  const bench::Summary with = bench::Summarise(samples.with);
  table.AddRow({copy, bench::MedianRange(without, 3), bench::MedianRange(with, 3),
                bench::Fixed(with.median / without.median, 3)});
}

void RunProgress(QWidget& window, const fs::path& parent, const fs::path& warm, bool quick) {
  const int rounds = quick ? 3 : 9;
  const fs::path warmCopy = warm.parent_path() / "progress-copy.bin";
  const ProgressSamples cached = MeasureProgress(window, warm, warmCopy, rounds, false);
  fs::remove(warmCopy);

  const std::int64_t stickSize = quick ? std::int64_t{32} << 20 : std::int64_t{256} << 20;
  const int stickRounds = quick ? 2 : 3;
  std::optional<ProgressSamples> stick;
  std::string refused;
  if (::geteuid() != 0) {
    refused = "loop devices, mounts and the block throttle take root";
  } else {
    try {
      support::EnterPrivateMountNamespace();
      const support::ScratchFolder folder("bench-progress", parent);
      const fs::path from = folder.path() / "source.bin";
      bench::WriteRandomFile(from, stickSize);
      const bench::ExternalDevice device(folder.path(), stickSize * 2, std::int64_t{20} << 20);
      stick = MeasureProgress(window, from, device.mountPoint() / "copy.bin", stickRounds, true);
    } catch (const support::Refused& refusal) {
      refused = refusal.what();
    }
  }

  std::cout << "\n## Copy time with the progress shown against without it (s)\n\n"
            << "The copy run as the window makes it, its copy on the worker thread while the "
               "window waits in its event loop, with the window's progress strip (the count read "
               "ten times a second, the bar and the title from half a second on, the points of the "
               "rate curve kept) and without; "
               "the two take turns. Median [min–max] of the time between the stamps.\n\n";
  bench::Table table({"Copy", "Without progress", "With progress", "With / without"}, "lrrr");
  AddProgressRow(
      table,
      "warm " + bench::SizeName(fs::file_size(warm)) + ", " + std::to_string(rounds) + " rounds",
      cached);
  if (stick) {
    AddProgressRow(table,
                   bench::SizeName(stickSize) + " onto the stick at 20 MiB/s, " +
                       std::to_string(stickRounds) + " rounds",
                   *stick);
  }
  table.Print(std::cout);
  if (!stick) std::cout << "\nThe stick's row is skipped: " << refused << ".\n";
}

// The window idles in its event loop, as it does between a user's actions.
void IdleWindow(std::chrono::milliseconds pause) {
  QEventLoop loop;
  QTimer::singleShot(pause, &loop, &QEventLoop::quit);
  loop.exec();
}

int Run(const fs::path& parent, bool quick) {
  const std::int64_t size = quick ? std::int64_t{64} << 20 : std::int64_t{1} << 30;
  const int rounds = quick ? 3 : 5;
  const std::chrono::milliseconds pause(quick ? 1000 : 5000);

  static int argc = 1;
  static char name[] = "bench_window";
  static char* argv[] = {name, nullptr};
  LoadProgramResources();
  vcl::TApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("luminaka"));
  TFormMain form;
  form.DoCreate();
  form.show();
  while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }

  const support::ScratchFolder folder("bench-window", parent);
  const fs::path from = folder.path() / "source.bin";
  const fs::path to = folder.path() / "copy.bin";
  bench::WriteRandomFile(from, size);
  CoreCopy(from, to);  // the source is warm from here on

  const std::string pauseName = std::to_string(pause.count() / 1000) + " s";
  std::map<std::string, std::vector<double>> window;
  std::map<std::string, std::vector<double>> core;
  for (int round = 0; round < rounds; ++round) {
    // The order alternates, so neither side always follows the other.
    for (int side = 0; side < 2; ++side) {
      if ((side + round) % 2 == 0) {
        window["right away"].push_back(WindowCopy(form, from, to));
        IdleWindow(pause);
        window["after " + pauseName].push_back(WindowCopy(form, from, to));
      } else {
        core["right away"].push_back(CoreCopy(from, to));
        std::this_thread::sleep_for(pause);
        core["after " + pauseName].push_back(CoreCopy(from, to));
      }
    }
  }

  std::cout << "## Copy time shown by the window against the core alone (s)\n\nMachine: "
            << bench::MachineDescription() << ", load " << bench::LoadAverage() << "\n\n"
            << "A warm " << bench::SizeName(size) << " file on " << bench::FileSystemName(from)
            << ", " << rounds << " rounds, median [min–max].\n\n";
  bench::Table table({"Started", "Window", "Core alone", "Window / core"}, "lrrr");
  for (const std::string& start : {std::string("right away"), "after " + pauseName}) {
    const bench::Summary shown = bench::Summarise(window[start]);
    const bench::Summary alone = bench::Summarise(core[start]);
    table.AddRow({start, bench::MedianRange(shown, 3), bench::MedianRange(alone, 3),
                  bench::Fixed(shown.median / alone.median, 2)});
  }
  table.Print(std::cout);

  RunProgress(form, parent, from, quick);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunFolderBenchmark(argc, argv, "bench_window", Run);
}
