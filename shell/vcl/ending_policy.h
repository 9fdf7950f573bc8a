// How the program ends: a policy the program hands to the control layer, which keeps none itself.
#pragma once

#include <QObject>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

namespace vcl {

/// What the program does where it ends. The control layer asks it at each such point and, with
/// no policy handed in, ends as plain Qt does.
class EndingPolicy {
 public:
  virtual ~EndingPolicy() = default;

  /// Calls endSession on this thread each time the session is to end, for as long as what it
  /// returns lives.
  virtual std::unique_ptr<QObject> WatchSessionEnd(std::function<void()> endSession) = 0;
  /// Runs Qt's teardown once nothing of ours runs any more.
  virtual void TearDown(int exitCode, const std::function<void()>& teardown) = 0;
  /// Marks a button whose click closes its window.
  virtual void MarkClosesWindow(QWidget& button) = 0;
  /// Takes what a handler threw that is no std::exception, or throws it on.
  virtual void TakeThrown(const std::exception_ptr& thrown) = 0;
};

/// Hands the control layer the program's policy, before the application object is made; the
/// policy outlives it.
void SetEndingPolicy(EndingPolicy& policy);

/// The policy handed in, or plain Qt's ending.
EndingPolicy& Ending();

}  // namespace vcl
