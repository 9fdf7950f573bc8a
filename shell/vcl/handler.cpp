// Catching a handler's error where the window handles its event.
#include "shell/vcl/handler.h"

#include <exception>

#include "shell/lifetime/busy_work.h"
#include "shell/vcl/application.h"

namespace vcl {

// The program's errors and the standard library's all derive from
// std::exception and carry the message the box shows. A close request that
// stopped the handler's work closes its window once the handler has unwound;
// what the stopped work threw is then for no one to read.
void RunHandler(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const lifetime::CloseRequested& request) {
    if (request.window) request.window->close();
  } catch (const std::exception& error) {
    Application()->ShowException(error);
  }
}

}  // namespace vcl
