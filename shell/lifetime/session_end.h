// The termination signals, taken as the end of the session.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <memory>

namespace lifetime {

/// Turns SIGTERM, SIGINT and SIGHUP into a signal on the thread that created the object, for as
/// long as it lives; a logout, a shutdown or a desktop's "end process" sends them.
///
/// The signals stay blocked in this thread too: the event loop reads them from a descriptor, so
/// no handler runs, and one that comes while another is being handled is not lost. Signals held
/// back by HoldSessionEndSignals reach the object as it is made. A thread that was started before
/// the hold and does not block them takes them itself, with their default effect: the program
/// ends at once.
class SessionEndSignals : public QObject {
  Q_OBJECT

 public:
  /// Starts taking the three signals, on this thread.
  SessionEndSignals();
  /// Gives the three signals back their earlier handling, and this thread its earlier mask.
  ~SessionEndSignals() override;

 signals:
  /// One of the signals came.
  void Received();

 private:
  void Drain();
  /// Reads every signal that is waiting; true when there was one.
  bool ReadAll();

  int descriptor_ = -1;
  sigset_t previousMask_{};
  std::array<struct sigaction, 3> previous_{};
  std::unique_ptr<QSocketNotifier> notifier_;
};

/// Holds SIGTERM, SIGINT and SIGHUP blocked in this thread, and in every thread started from it
/// from now on, for the rest of the run; call it before any thread starts. A SessionEndSignals
/// object made on this thread takes them without unblocking them: one that comes while the
/// program starts is not lost, and none ever interrupts a thread.
void HoldSessionEndSignals();

}  // namespace lifetime
