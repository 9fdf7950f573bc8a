// Input to the application while busy work runs: dropped, but for the requests that stop it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "shell/lifetime/work_in_progress.h"

namespace lifetime {

/// For its lifetime, sees every event of the application before its receiver and discards the
/// input (mouse buttons and wheel, keys, shortcuts, drag and drop), but for two kinds that stop
/// the work instead: Esc, and a request to close a window (its close box, Alt+F4, the window
/// manager, a button marked by MarkClosesWindow, by mouse or by its mnemonic). A close request
/// abandons the work (Abandon) where it has not ended kCloseGrace later.
class BusyInputFilter final : public QObject {
 public:
  explicit BusyInputFilter(WorkInProgress& work);
  BusyInputFilter(const BusyInputFilter&) = delete;
  BusyInputFilter& operator=(const BusyInputFilter&) = delete;
  ~BusyInputFilter() override;

  /// The window the first close request was for, or null.
  QPointer<QWidget> closing() const { return closing_; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  void RequestClose(QWidget* window);

  WorkInProgress& work_;
  QPointer<QWidget> closing_;
  QTimer grace_;
};

/// Marks a button whose click closes its window: during busy work it keeps its mouse and its
/// mnemonic, and its click comes as the window's close request.
void MarkClosesWindow(QWidget& button);

/// Marks a window that only looks on at the work: a request to close it during busy work closes
/// it and neither stops nor abandons the work.
void MarkAsideWindow(QWidget& window);

}  // namespace lifetime
