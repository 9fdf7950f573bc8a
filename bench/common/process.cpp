// Starting, timing and reaping child processes.
#include "bench/common/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "bench/common/statistics.h"

// Starts children by posix_spawnp or fork and keeps their id in pid_ until Reap collects them,
// which sets it back to -1. Wait, Interrupt and WaitAtMost all end in Reap, so one place judges
// the wait status, and the destructor kills and reaps a child that none of them collected.
// FirstLineOf stands apart and goes through popen.
extern char** environ;

namespace bench {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : name_(argv.at(0)) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  // The argument array must end in a null pointer; the others point into argv, which outlives the
  // call.
  arguments.push_back(nullptr);
  // posix_spawnp returns its error number, so the message is built from that and not from errno.
  const int error =
      ::posix_spawnp(&pid_, arguments[0], nullptr, nullptr, arguments.data(), environ);
  if (error != 0) throw Failure("cannot start " + name_ + ": " + std::strerror(error));
}

ChildProcess::ChildProcess(std::string name, const std::function<void()>& body)
    : name_(std::move(name)) {
  pid_ = ::fork();
  if (pid_ < 0) throw Failure("cannot fork for " + name_ + ": " + std::strerror(errno));
  if (pid_ > 0) return;
  // The child ends here, without the parent's destructors, which would undo the parent's mounts
  // and devices.
  int status = 0;
  try {
    body();
  } catch (const std::exception& error) {
    std::cerr << name_ << ": " << error.what() << std::endl;
    status = 1;
  }
  ::_exit(status);
}

ChildProcess::~ChildProcess() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

rusage ChildProcess::Wait() { return Reap(0); }

rusage ChildProcess::Interrupt(int signal) {
  ::kill(pid_, signal);
  return Reap(signal);
}

rusage ChildProcess::Reap(int signal) {
  int status = 0;
  rusage usage{};
  pid_t reaped;
  while ((reaped = ::wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (reaped < 0) throw Failure("cannot wait for " + name_ + ": " + std::strerror(errno));
  // Cleared before the status is judged: the child is already reaped, and if the throw below left
  // the id set, the destructor would signal a process id the system may have reused.
  pid_ = -1;
  // After Interrupt(SIGINT), exit status 0 and death by SIGINT both pass, while exit status 1
  // throws; with signal 0 only exit status 0 passes.
  const bool ended = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                     (signal != 0 && WIFSIGNALED(status) && WTERMSIG(status) == signal);
  if (!ended) {
    throw Failure(name_ + " did not finish cleanly (wait status " + std::to_string(status) + ")");
  }
  return usage;
}

rusage ChildProcess::WaitAtMost(double seconds) {
  const double deadline = MonotonicSeconds() + seconds;
  // Polled without reaping, so that Wait can still collect the usage.
  for (siginfo_t info{};
       ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
       info.si_pid == 0;) {
    // On a timeout pid_ stays set, so the child is killed once the object is destroyed.
    if (MonotonicSeconds() > deadline) {
      throw Failure(name_ + " did not end within " + std::to_string(seconds) + " s");
    }
    ::usleep(1000);
  }
  return Wait();
}

void RunCommand(const std::vector<std::string>& argv) { ChildProcess(argv).Wait(); }

std::string FirstLineOf(const std::string& command) {
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "";
  // A line longer than 511 characters is cut there.
  char line[512] = "";
  if (std::fgets(line, sizeof line, pipe.get()) == nullptr) return "";
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace bench
