// Launcher-entry signals on the session bus.
#include "shell/vcl/task_bar_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>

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

TaskBarProgress::TaskBarProgress() {
  Send(0, true);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &TaskBarProgress::SendShare);
  timer_.start();
}

TaskBarProgress::~TaskBarProgress() {
  timer_.stop();
  Send(sent_, false);
}

void TaskBarProgress::Report(std::int64_t done, std::int64_t total) noexcept {
  total_.store(total, std::memory_order_relaxed);
  done_.store(done, std::memory_order_relaxed);
}

QString TaskBarProgress::AppUri() {
  return QStringLiteral("application://") + QGuiApplication::desktopFileName() +
         QStringLiteral(".desktop");
}

// A share that has not moved since the last update is not sent again.
void TaskBarProgress::SendShare() {
  const std::int64_t total = total_.load(std::memory_order_relaxed);
  const std::int64_t done = done_.load(std::memory_order_relaxed);
  if (total <= 0) return;
  const double share =
      static_cast<double>(std::clamp<std::int64_t>(done, 0, total)) / static_cast<double>(total);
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
