// Catching a handler's error where the window handles its event.
#include "shell/vcl/handler.h"

#include <exception>

#include "shell/vcl/application.h"
#include "shell/vcl/ending_policy.h"

namespace vcl {

// The program's errors and the standard library's all derive from
// std::exception and carry the message the box shows. Anything else is the
// ending policy's, such as a close request that stopped the handler's work.
void RunHandler(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    Application()->ShowException(error);
  } catch (...) {
    Ending().TakeThrown(std::current_exception());
  }
}

}  // namespace vcl
