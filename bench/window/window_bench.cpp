// The copy time the real window shows against that of the core alone, on one warm file.
//
// The window is the program's own main window on the X server of DISPLAY, its copy button
// pressed as a click would press it, so its copy runs on the worker thread while the window
// waits in its event loop. The core alone is the copy run with a window that runs the copy on
// the calling thread. Both take their time from the same two stamps, so the figures compare
// what the user is shown. Each is measured started right away and after an idle pause, in which
// a machine may lower its clock speed or a thread may be moved off the core.
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/entry.h"
#include "bench/common/machine.h"
#include "bench/common/scratch.h"
#include "bench/common/statistics.h"
#include "bench/common/table.h"
#include "files.h"
#include "measure/clock.h"
#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/file_system.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/system_clock.h"
#include "shell/Main.h"
#include "shell/program_resources.h"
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunFolderBenchmark(argc, argv, "bench_window", Run);
}
