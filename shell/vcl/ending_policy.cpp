// The policy handed in, and plain Qt's ending where none was.
#include "shell/vcl/ending_policy.h"

namespace vcl {
namespace {

// Nothing ends the session but the main form's close, and nothing is thrown but errors.
class PlainEnding final : public EndingPolicy {
 public:
  std::unique_ptr<QObject> WatchSessionEnd(std::function<void()>) override { return nullptr; }
  void TearDown(int, const std::function<void()>& teardown) override { teardown(); }
  void MarkClosesWindow(QWidget&) override {}
  void TakeThrown(const std::exception_ptr& thrown) override { std::rethrow_exception(thrown); }
};

EndingPolicy* handedIn = nullptr;

}  // namespace

void SetEndingPolicy(EndingPolicy& policy) { handedIn = &policy; }

EndingPolicy& Ending() {
  static PlainEnding plain;
  return handedIn != nullptr ? *handedIn : plain;
}

}  // namespace vcl
