// Abandoning stuck work: the windows hidden, the undoing bounded in time, the process ended.
//
// A thread that waits on a file system that stopped answering keeps the process from vanishing
// until the file system answers again, so the windows go first: the user sees the program end.
#include "shell/lifetime/abandon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <thread>

#include "shell/lifetime/endings.h"

namespace lifetime {

void Abandon(const BusyWork& work) {
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  QGuiApplication::sync();
  auto undone = std::make_shared<std::binary_semaphore>(0);
  std::thread([abandon = work.abandon, undone] {
    abandon();
    undone->release();
  }).detach();
  undone->try_acquire_for(kAbandonGrace);
  std::_Exit(0);
}

void StopOrAbandon(WorkInProgress& work) {
  work.Stop();
  if (!work.WaitForEnd(kCloseGrace)) Abandon(work.work());
}

}  // namespace lifetime
