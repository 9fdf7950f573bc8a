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
// The notice's second action.
constexpr auto kOtherAction = "other";
// The server's own default time on screen.
constexpr int kServerTimeout = -1;
// A server with this capability reads the body as markup.
constexpr auto kBodyMarkup = "body-markup";
// Where Qt's Wayland client looks for the token that lets a window come to the front.
constexpr auto kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";

// One notification on its way and on screen; it goes once the server has closed it, or
// with its window.
class ShownNotice final : public QObject {
  Q_OBJECT

 public:
  ShownNotice(QWidget& window, const Notice& notice)
      : QObject(&window), window_(&window), notice_(notice) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Listened to before the notification exists, so that no click on it is missed.
    bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                QStringLiteral("ActivationToken"), this, SLOT(ActivationToken(uint, QString)));
    bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
    // Asked each time: the server that answers may have been replaced since the last notice, by one
    // that reads the body otherwise.
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
        QStringLiteral("GetCapabilities"));
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, &ShownNotice::Capable);
  }

 private slots:
  // Sent right before the action it belongs to.
  void ActivationToken(uint id, const QString& token) {
    if (id == id_ && id_ != 0) token_ = token;
  }

  void ActionInvoked(uint id, const QString& action) {
    const bool other = action == QLatin1String(kOtherAction) && notice_.onOtherAction;
    if (id != id_ || id_ == 0 || !window_) return;
    if (action != QLatin1String(kDefaultAction) && !other) return;
    // A Wayland compositor raises a window only for the token of a user's action.
    if (!token_.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland")) {
      qputenv(kActivationTokenVariable, token_.toUtf8());
    }
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (other) notice_.onOtherAction();
  }

  void NotificationClosed(uint id, uint /*reason*/) {
    if (id == id_ && id_ != 0) deleteLater();
  }

 private:
  // A server that cannot tell its capabilities cannot show a notification either.
  void Capable(QDBusPendingCallWatcher* answer) {
    const QDBusPendingReply<QStringList> reply = *answer;
    answer->deleteLater();
    if (reply.isError()) {
      deleteLater();
      return;
    }
    Send(reply.value().contains(QLatin1String(kBodyMarkup)));
  }

  void Send(bool bodyIsMarkup) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
    // The user's file names may hold what markup reads as tags and links.
    const QString body = bodyIsMarkup ? notice_.body.toHtmlEscaped() : notice_.body;
    QStringList actions{QLatin1String(kDefaultAction), notice_.action};
    if (!notice_.otherAction.isEmpty())
      actions << QLatin1String(kOtherAction) << notice_.otherAction;
    call << notice_.appName << uint{0} << notice_.icon << notice_.summary << body << actions
         << hints << kServerTimeout;
    auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, &ShownNotice::Answered);
  }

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
  const Notice notice_;
  uint id_ = 0;
  QString token_;
};

}  // namespace

void Notify(QWidget& window, const Notice& notice) {
  if (!QDBusConnection::sessionBus().isConnected()) return;
  new ShownNotice(window, notice);
}

}  // namespace vcl

#include "desktop_notice.moc"
