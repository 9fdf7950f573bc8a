// Launcher-entry signals on the session bus.
#include "shell/vcl/task_bar_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace vcl {
namespace {

// A launcher takes the signal from any object path; this one names the sender.
constexpr auto kObjectPath = "/com/canonical/unity/launcherentry/";
constexpr auto kInterface = "com.canonical.Unity.LauncherEntry";

// Object paths allow letters, digits and "_" only.
QString PathElement(const QString& name) {
  QString element;
  for (const QChar c : name) {
    element += (c.isLetterOrNumber() && c.unicode() < 0x80) ? c : QChar(u'_');
  }
  return element;
}

}  // namespace

TaskBarProgress::TaskBarProgress(double share) { Send(share, true); }

TaskBarProgress::~TaskBarProgress() { Send(sent_, false); }

QString TaskBarProgress::AppUri() {
  return QStringLiteral("application://") + QGuiApplication::desktopFileName() +
         QStringLiteral(".desktop");
}

void TaskBarProgress::Show(double share) {
  if (share != sent_) Send(share, true);
}

void TaskBarProgress::Send(double progress, bool visible) {
  sent_ = progress;
  if (QGuiApplication::desktopFileName().isEmpty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage update = QDBusMessage::createSignal(
      QLatin1String(kObjectPath) + PathElement(QGuiApplication::desktopFileName()),
      QLatin1String(kInterface), QStringLiteral("Update"));
  update << AppUri()
         << QVariantMap{{QStringLiteral("progress"), progress},
                        {QStringLiteral("progress-visible"), visible}};
  bus.send(update);
}

}  // namespace vcl
