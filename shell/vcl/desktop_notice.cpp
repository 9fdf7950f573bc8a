// Notifications over the session bus, and the window they bring back.
#include "shell/vcl/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace vcl {
namespace {

constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";
// The action a server runs when the notification itself is clicked.
constexpr auto kDefaultAction = "default";
// The server's own default time on screen.
constexpr int kServerTimeout = -1;

// One notification on its way and on screen; it goes once the server has closed it, or
// with its window.
class ShownNotice final : public QObject {
  Q_OBJECT

 public:
  ShownNotice(QWidget& window, const Notice& notice) : QObject(&window), window_(&window) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Listened to before the notification exists, so that no click on it is missed.
    bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
    call << notice.appName << uint{0} << notice.icon << notice.summary << notice.body
         << QStringList{QLatin1String(kDefaultAction), notice.action} << hints << kServerTimeout;
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, &ShownNotice::Answered);
  }

 private slots:
  void ActionInvoked(uint id, const QString& action) {
    if (id != id_ || id_ == 0 || action != QLatin1String(kDefaultAction) || !window_) return;
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
  }

  void NotificationClosed(uint id, uint /*reason*/) {
    if (id == id_ && id_ != 0) deleteLater();
  }

 private:
  // No server, or one that refused: there is nothing to wait for.
  void Answered(QDBusPendingCallWatcher* answer) {
    const QDBusPendingReply<uint> reply = *answer;
    answer->deleteLater();
    if (reply.isError()) {
      deleteLater();
      return;
    }
    id_ = reply.value();
  }

  QPointer<QWidget> window_;
  uint id_ = 0;
};

}  // namespace

void Notify(QWidget& window, const Notice& notice) {
  if (!QDBusConnection::sessionBus().isConnected()) return;
  new ShownNotice(window, notice);
}

}  // namespace vcl

#include "desktop_notice.moc"
