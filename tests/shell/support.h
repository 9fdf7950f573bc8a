// Helpers shared by the window shell's tests: a shown main window and answers to modal boxes.
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/Main.h"

/// Writes the whole file; false when it could not.
bool WriteFile(const QString& path, const QByteArray& bytes);

/// The whole content of the file, empty when it cannot be read.
QByteArray ReadFile(const QString& path);

/// A main window after its creation event, shown and active.
std::unique_ptr<TFormMain> ShowMainWindow();
/// The same, measuring with the given file system and clock.
std::unique_ptr<TFormMain> ShowMainWindow(measure::FileSystem& fileSystem, measure::Clock& clock);

/// Waits until the window manager has framed the shown window and it stands still; true at once
/// on the offscreen platform, false when no frame came within a few seconds.
bool WaitUntilFramed(const QWidget& window);

/// Handles the input still on its way, then waits until no button of the window is held down
/// by an animated click, which clicks only once it is released; false when one stays down.
bool NoClickUnderWay(const QWidget& window);

/// The object name of the focused widget of the window, "" when the window itself has the focus.
QString FocusedName(const QWidget& window);

/// Calls the answer with the next modal widget as soon as it is open (within a few seconds).
void AnswerNextModal(std::function<void(QWidget* modal)> answer);

/// The same for the next modal widget of the kind; one of another kind that opens first is closed.
template <class Kind>
void AnswerNextModalOf(std::function<void(Kind& modal)> answer) {
  AnswerNextModal([answer](QWidget* modal) {
    auto* ofKind = qobject_cast<Kind*>(modal);
    if (ofKind == nullptr) {
      modal->close();
      return;
    }
    answer(*ofKind);
  });
}

/// Where a shown window stands.
struct Placement {
  bool framed = false;  // outer is the framed geometry
  QRect outer;
};

/// The window's place once the window manager has framed it (see WaitUntilFramed).
Placement PlacementOf(const QWidget& window);

/// What an error box showed.
struct ShownBox {
  bool shown = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  Qt::WindowModality modality = Qt::NonModal;
  Placement placement;
};

/// Records the next modal box and presses its "OK"; the record fills in once it was shown.
std::shared_ptr<ShownBox> AnswerNextErrorBox();

class RateCurveWindow;

/// What stands over what in the shown curve window, drawn afresh, each as "name over name"; a
/// text cut short or beyond the window counts as well. Empty where every text has its own room.
QStringList CurveWindowOverlaps(RateCurveWindow& window);
