// Start-up time and peak memory of luminaka against its controls built from plain Qt widgets,
// and against a Qt Widgets program with one empty window.
//
// Each program starts on the X server that DISPLAY names. Its start-up runs from
// just before the process is started to the server's report that a top-level
// window of that process (by _NET_WM_PID) has been mapped. The window is then
// asked to close the way a window manager asks (WM_DELETE_WINDOW), and the peak
// resident set of the whole run comes from wait4. The programs take turns in
// rotating order, round after round, and each ratio is the median of the
// ratios within a round.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/machine.h"
#include "bench/common/process.h"
#include "bench/common/statistics.h"
#include "bench/common/table.h"

namespace {

constexpr double kWindowTimeout = 30;
constexpr double kExitTimeout = 10;

struct Program {
  std::string name;
  std::string path;
};

struct StartUp {
  double seconds;
  double peakMebibytes;
};

// A window can vanish between its MapNotify and our question about it; the
// default handler would end this program over that.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class XServer {
 public:
  XServer() : display_(XOpenDisplay(nullptr), XCloseDisplay) {}
  bool connected() const { return display_ != nullptr; }

  // Watches the root window for top-level windows being mapped.
  void Watch() {
    XSetErrorHandler(IgnoreXError);
    XSelectInput(display_.get(), DefaultRootWindow(display_.get()), SubstructureNotifyMask);
    XSync(display_.get(), False);
  }

  // Waits for a top-level window of the process to be mapped.
  Window AwaitWindowOf(pid_t pid) {
    const double deadline = bench::MonotonicSeconds() + kWindowTimeout;
    for (;;) {
      while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        if (event.type == MapNotify && !event.xmap.override_redirect &&
            ProcessOf(event.xmap.window) == pid) {
          return event.xmap.window;
        }
      }
      const double left = deadline - bench::MonotonicSeconds();
      if (left <= 0) throw bench::Failure("no window shown within the time allowed");
      pollfd connection{ConnectionNumber(display_.get()), POLLIN, 0};
      ::poll(&connection, 1, static_cast<int>(left * 1000) + 1);
    }
  }

  // Asks the window to close, as a window manager's close button does.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display_.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_.get(), window, False, NoEventMask, &event);
    XFlush(display_.get());
  }

 private:
  pid_t ProcessOf(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom pidAtom = XInternAtom(display_.get(), "_NET_WM_PID", False);
    if (XGetWindowProperty(display_.get(), window, pidAtom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success ||
        data == nullptr) {
      return -1;
    }
    const pid_t pid =
        count == 1 && format == 32 ? static_cast<pid_t>(*reinterpret_cast<long*>(data)) : -1;
    XFree(data);
    return pid;
  }

  std::unique_ptr<Display, int (*)(Display*)> display_;
};

StartUp MeasureStartUp(XServer& server, const Program& program) {
  const double start = bench::MonotonicSeconds();
  bench::ChildProcess child({program.path});
  const Window window = server.AwaitWindowOf(child.pid());
  const double seconds = bench::MonotonicSeconds() - start;
  server.Close(window);
  const rusage usage = child.WaitAtMost(kExitTimeout);
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024};
}

// The start-ups of one program, one per round.
struct Series {
  Program program;
  std::vector<StartUp> rounds;
};

// The median over the rounds of one program's figure divided by another's in the same round.
double MedianRatio(const Series& ours, const Series& reference, double StartUp::*figure) {
  std::vector<double> ratios;
  for (std::size_t round = 0; round < ours.rounds.size(); ++round) {
    ratios.push_back(ours.rounds[round].*figure / reference.rounds[round].*figure);
  }
  return bench::Summarise(ratios).median;
}

std::string MedianRange(const Series& series, double StartUp::*figure, double scale) {
  std::vector<double> values;
  for (const StartUp& round : series.rounds) values.push_back(round.*figure * scale);
  return bench::MedianRange(bench::Summarise(values), 1);
}

int Run(bool quick) {
  std::vector<Series> all = {
      {{"plain Qt widgets, same controls, texts and font", PLAIN_WINDOW_PROGRAM}, {}},
      {{"empty Qt Widgets window", EMPTY_WINDOW_PROGRAM}, {}},
      {{"luminaka", LUMINAKA_PROGRAM}, {}},
  };
  const Series& plain = all[0];
  const Series& empty = all[1];
  const Series& luminaka = all[2];
  std::cout << "## Start-up\n\n";
  if (::access(luminaka.program.path.c_str(), X_OK) != 0) {
    std::cout << "Skipped: " << luminaka.program.path << " has not been built.\n\n";
    return 0;
  }
  XServer server;
  if (!server.connected()) {
    std::cout << "Skipped: no X server (DISPLAY is unset or cannot be reached).\n\n";
    return 0;
  }
  server.Watch();
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // A Japanese user's language, so that luminaka loads Qt's Japanese texts as it would for them.
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "ja_JP.UTF-8", 1);

  const int rounds = quick ? 3 : 24;
  // The first start of each reads its libraries from the disk; it is not counted.
  for (const Series& series : all) MeasureStartUp(server, series.program);
  // Each round starts with the next program, so that none always follows the same one.
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < all.size(); ++turn) {
      Series& series = all[(static_cast<std::size_t>(round) + turn) % all.size()];
      series.rounds.push_back(MeasureStartUp(server, series.program));
    }
  }

  std::cout << "Machine: " << bench::MachineDescription() << "; X server: Xvfb, no window manager; "
            << "LANG=ja_JP.UTF-8; " << rounds << " rounds; load average (1 min) "
            << bench::LoadAverage() << ".\n\n";
  bench::Table table({"Program", "Start to window shown, ms", "Peak RSS, MiB"}, "lrr");
  for (const Series& series : all) {
    table.AddRow({series.program.name, MedianRange(series, &StartUp::seconds, 1000),
                  MedianRange(series, &StartUp::peakMebibytes, 1)});
  }
  const std::pair<const char*, const Series*> references[] = {{"plain Qt window", &plain},
                                                              {"empty window", &empty}};
  for (const auto& [name, reference] : references) {
    table.AddRow({std::string("ratio luminaka / ") + name,
                  bench::Fixed(MedianRatio(luminaka, *reference, &StartUp::seconds), 2),
                  bench::Fixed(MedianRatio(luminaka, *reference, &StartUp::peakMebibytes), 2)});
  }
  table.Print(std::cout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool quick = arguments.size() == 1 && arguments[0] == "--quick";
  if (arguments.size() > 1 || (arguments.size() == 1 && !quick)) {
    std::cerr << "usage: bench_startup [--quick]\n";
    return 2;
  }
  try {
    return Run(quick);
  } catch (const std::exception& error) {
    std::cerr << "bench_startup: " << error.what() << '\n';
    return 1;
  }
}
