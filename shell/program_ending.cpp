// The program's lifetime policy, handed to the control layer.
#include "shell/program_ending.h"

#include "shell/lifetime/busy_input.h"
#include "shell/lifetime/busy_work.h"
#include "shell/lifetime/endings.h"
#include "shell/lifetime/exit_deadline.h"
#include "shell/lifetime/session_end.h"

namespace {

class LifetimeEnding final : public vcl::EndingPolicy {
 public:
  std::unique_ptr<QObject> WatchSessionEnd(std::function<void()> endSession) override {
    auto watch = std::make_unique<lifetime::SessionEndSignals>();
    QObject::connect(watch.get(), &lifetime::SessionEndSignals::Received, watch.get(),
                     std::move(endSession));
    return watch;
  }

  // The program ends with its exit code all the same where the teardown hangs.
  void TearDown(int exitCode, const std::function<void()>& teardown) override {
    const lifetime::ExitDeadline deadline(exitCode, lifetime::kTeardownLimit);
    teardown();
  }

  void MarkClosesWindow(QWidget& button) override { lifetime::MarkClosesWindow(button); }

  // What the stopped work threw is for no one to read once its window closes; the close itself
  // runs within the request's deadline.
  void TakeThrown(const std::exception_ptr& thrown) override {
    try {
      std::rethrow_exception(thrown);
    } catch (const lifetime::CloseRequested& request) {
      if (request.window) request.window->close();
    }
  }
};

}  // namespace

vcl::EndingPolicy& ProgramEnding() {
  static LifetimeEnding ending;
  return ending;
}
