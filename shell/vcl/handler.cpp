// Catching a handler's error where the window handles its event.
#include "shell/vcl/handler.h"

#include <exception>

#include "shell/vcl/application.h"

namespace vcl {

// The program's errors and the standard library's all derive from
// std::exception and carry the message the box shows.
void RunHandler(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    Application()->ShowException(error);
  }
}

}  // namespace vcl
