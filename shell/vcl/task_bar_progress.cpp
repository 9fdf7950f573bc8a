// Launcher-entry signals on the session bus.
#include "shell/vcl/task_bar_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>
#include <utility>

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

TaskBarProgress::TaskBarProgress(std::function<std::int64_t()> done, std::int64_t total)
    : done_(std::move(done)), total_(total) {
  Send(0, true);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &TaskBarProgress::SendShare);
  timer_.start();
}

TaskBarProgress::~TaskBarProgress() {
  timer_.stop();
  Send(sent_, false);
}

QString TaskBarProgress::AppUri() {
  return QStringLiteral("application://") + QGuiApplication::desktopFileName() +
         QStringLiteral(".desktop");
}

// A share that has not moved since the last update is not sent again.
void TaskBarProgress::SendShare() {
  if (total_ <= 0) return;
  const std::int64_t done = done_();
  if (done < 0) return;
  const double share = static_cast<double>(std::min(done, total_)) / static_cast<double>(total_);
  if (share == sent_) return;
  Send(share, true);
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
