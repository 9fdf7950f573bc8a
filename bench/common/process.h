// Child processes for the benchmarks: started by argument vector or forked to run a function,
// waited for with their usage.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

/// A benchmark that cannot go on; what() says why.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A started program; killed and reaped if it is still running when this object ends.
class ChildProcess {
 public:
  /// Starts argv[0], looked up in PATH, with the environment of this process.
  explicit ChildProcess(const std::vector<std::string>& argv);
  /// Runs body in a forked copy of this process, named name, which exits with status 0 once body
  /// returns and with 1, its message on standard error, where body throws. Fork only where this
  /// process runs no other thread.
  ChildProcess(std::string name, const std::function<void()>& body);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  /// The process id.
  pid_t pid() const { return pid_; }
  /// Waits for the end; returns the resources it used; throws unless it exited with status 0.
  rusage Wait();
  /// As Wait, but kills the process and throws when it has not ended within the time.
  rusage WaitAtMost(double seconds);
  /// Sends the process the signal, then waits for its end as Wait does, except that an end by that
  /// signal is clean too.
  rusage Interrupt(int signal);

 private:
  // Waits for the end; returns the resources it used; throws unless it exited with status 0 or,
  // where one is given, was ended by that signal.
  rusage Reap(int signal);

  std::string name_;
  pid_t pid_ = -1;
};

/// Runs a command to its end; throws unless it exits with status 0.
void RunCommand(const std::vector<std::string>& argv);

/// The first line a command writes to its standard output, or "" when it cannot be run.
std::string FirstLineOf(const std::string& command);

}  // namespace bench
