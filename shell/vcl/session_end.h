// The termination signals, taken as the end of the session.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace vcl {

/// Turns SIGTERM, SIGINT and SIGHUP into a signal on the thread that created the object, for as
/// long as it lives; a logout, a shutdown or a desktop's "end process" sends them.
///
/// The signal handler only writes to a socket that the event loop watches, so nothing but that
/// write happens inside it, and a signal that arrives while another is being handled is not lost.
/// Signals held back by HoldSessionEndSignals reach the object as it is made.
class SessionEndSignals : public QObject {
  Q_OBJECT

 public:
  /// Starts taking the three signals, on this thread.
  SessionEndSignals();
  /// Gives the three signals back their earlier handling.
  ~SessionEndSignals() override;

 signals:
  /// One of the signals came.
  void Received();

 private:
  void Drain();

  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

/// Holds SIGTERM, SIGINT and SIGHUP back in this thread, and in every thread it starts from now
/// on, until a SessionEndSignals object made on this thread takes them: one that comes while the
/// program starts is not lost, and none ever interrupts a thread of Qt's.
void HoldSessionEndSignals();

}  // namespace vcl
