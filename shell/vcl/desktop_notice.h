// A desktop notification whose default action brings its window to the front.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vcl {

/// What a notification says and on whose behalf.
struct Notice {
  /// The application's name as its user knows it.
  QString appName;
  /// The application's icon, by its name in the icon theme.
  QString icon;
  QString summary;
  QString body;
  /// The label of the default action, where the server shows one.
  QString action;
  /// The label of a second action, none where empty, and what it does once the window is in
  /// front.
  QString otherAction;
  std::function<void()> onOtherAction;
};

/// Shows the notice over org.freedesktop.Notifications on the session bus, for the desktop
/// entry named by QGuiApplication::desktopFileName(); its body is escaped for a server that reads
/// it as markup (the server's capabilities are asked for each notice). Its default action brings
/// the window to the front, on Wayland with the activation token the server hands with it; its
/// other action does the same and then what the notice says. Nothing waits for the server's answer:
/// without a session bus or a notification server nothing is shown, at no cost to the window.
void Notify(QWidget& window, const Notice& notice);

}  // namespace vcl
