// Probing the session's display servers and handing the choice to Qt.
//
// Qt prefers Wayland when both servers are there, and a Wayland client cannot
// place its windows, so the window would not stand at the desktop's centre
// nor the dialogs over it. Qt also aborts when it finds no display; asking
// the servers first lets the program say so in one line instead.
#include "shell/display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "measure/posix/descriptor.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool SystemDisplayProbe::X11Answers(const std::string& display) {
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
  return connection != nullptr && xcb_connection_has_error(connection.get()) == 0;
}

bool SystemDisplayProbe::WaylandAnswers(const std::string& display, const std::string& runtimeDir) {
  if (display.empty()) return false;
  const bool absolute = display.front() == '/';
  if (!absolute && runtimeDir.empty()) return false;
  const std::string path = absolute ? display : runtimeDir + '/' + display;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const measure::Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket.get() >= 0 &&
         ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

DisplayChoice ChooseDisplay(const DisplayEnvironment& environment, DisplayProbe& probe) {
  if (!environment.qtPlatform.empty()) return DisplayChoice::UsersPlatform;
  if (!environment.x11Display.empty() && probe.X11Answers(environment.x11Display)) {
    return DisplayChoice::X11;
  }
  if (!environment.waylandDisplay.empty() &&
      probe.WaylandAnswers(environment.waylandDisplay, environment.runtimeDir)) {
    return DisplayChoice::Wayland;
  }
  return DisplayChoice::None;
}

void UseDisplayOfSession(const std::string& noDisplayLine) {
  const DisplayEnvironment environment{Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"),
                                       Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR")};
  SystemDisplayProbe probe;
  switch (ChooseDisplay(environment, probe)) {
    case DisplayChoice::UsersPlatform:
      return;
    case DisplayChoice::X11:
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      return;
    case DisplayChoice::Wayland:
      ::setenv("QT_QPA_PLATFORM", "wayland", 1);
      return;
    case DisplayChoice::None:
      break;
  }
  throw NoDisplayError(noDisplayLine);
}
