// Which display the window opens on: X11 before Wayland, unless the user chose Qt's platform.
#pragma once

#include <stdexcept>
#include <string>

/// No display answers; what() is the one line for the terminal.
class NoDisplayError : public std::runtime_error {
 public:
  /// Wraps the line.
  explicit NoDisplayError(const std::string& line) : std::runtime_error(line) {}
};

/// The display variables of the environment; an unset one is empty.
struct DisplayEnvironment {
  std::string qtPlatform;      ///< QT_QPA_PLATFORM, the user's choice of Qt platform
  std::string x11Display;      ///< DISPLAY
  std::string waylandDisplay;  ///< WAYLAND_DISPLAY
  std::string runtimeDir;      ///< XDG_RUNTIME_DIR, where a relative Wayland socket lies
};

/// Asks whether a display server answers.
class DisplayProbe {
 public:
  virtual ~DisplayProbe() = default;
  /// True when the X server of the display name accepts a connection.
  virtual bool X11Answers(const std::string& display) = 0;
  /// True when the Wayland compositor's socket (absolute, or in the runtime folder) accepts one.
  virtual bool WaylandAnswers(const std::string& display, const std::string& runtimeDir) = 0;
};

/// Connects to the servers for real and disconnects again.
class SystemDisplayProbe final : public DisplayProbe {
 public:
  bool X11Answers(const std::string& display) override;
  bool WaylandAnswers(const std::string& display, const std::string& runtimeDir) override;
};

/// What the window opens on.
enum class DisplayChoice {
  UsersPlatform,  ///< QT_QPA_PLATFORM is set: Qt does as the user said
  X11,            ///< Qt's xcb platform, also through XWayland in a Wayland session
  Wayland,        ///< Qt's Wayland platform, where no X server answers
  None,           ///< no display at all
};

/// The display to use: the user's platform if chosen, else an X server that answers (a client
/// of X can place its windows, one of Wayland cannot), else a Wayland compositor that answers.
DisplayChoice ChooseDisplay(const DisplayEnvironment& environment, DisplayProbe& probe);

/// Reads the environment and tells Qt the chosen platform through QT_QPA_PLATFORM; throws
/// NoDisplayError with the line in the given language's text when there is none.
void UseDisplayOfSession(const std::string& noDisplayLine);
