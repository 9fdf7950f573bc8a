// The termination signals, taken as the end of the session.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace lifetime {

/// Turns SIGTERM, SIGINT and SIGHUP into a signal on the thread that created the object, for as
/// long as it lives; a logout, a shutdown or a desktop's "end process" sends them.
///
/// The signals are taken as TakeSessionEndSignals says: one that came before the object was made
/// reaches it as it is made, one that comes while another is being handled is not lost, and one
/// the program was started with ignored never comes.
class SessionEndSignals : public QObject {
  Q_OBJECT

 public:
  /// Starts reading the signals taken, on this thread; takes them first where that was not done.
  SessionEndSignals();
  /// Stops reading them; those that came after the last read are for no one.
  ~SessionEndSignals() override;

 signals:
  /// One of the signals came.
  void Received();

 private:
  void Drain();

  std::unique_ptr<QSocketNotifier> notifier_;
};

/// Takes SIGTERM, SIGINT and SIGHUP for the rest of the run, to be read by SessionEndSignals;
/// call it at start-up, before any thread starts, so that one that comes while the program
/// starts is not lost. A signal the program was started with ignored stays ignored (nohup's
/// SIGHUP, the SIGINT of a job a script starts in the background). The others get a handler that
/// only notes that the signal came: no thread's signal mask changes, and a handler does not
/// outlive the start of another program, so every process the program starts, whichever thread
/// starts it and however, begins with the mask and the handling the program began with.
void TakeSessionEndSignals();

/// Keeps the three signals from interrupting the calling thread: its own mask blocks them, and
/// another thread takes them. For a thread that starts no other program, which would inherit the
/// mask.
void KeepSessionEndSignalsOffThisThread();

}  // namespace lifetime
