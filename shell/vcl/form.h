// The base of the program's windows.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

namespace vcl {

/// A top-level window with a fixed outer size and a creation event.
///
/// The outer size counts the frame the window manager adds: the client area is set to what
/// remains once the frame is known, yet never less than the least client size, so that a frame
/// taller than most (a title bar the toolkit draws itself, as on Wayland) hides nothing. At its
/// first show the window stands at the centre of the whole virtual desktop, later it goes wherever
/// the user moves it. Its background is the colour of 3-D faces. The window itself can hold the
/// keyboard focus while none of its controls has it (after the focused control was disabled), yet
/// neither Tab nor a click gives it the focus, so keys still reach the window and Tab goes on to
/// its first control. Screen readers see it as a frame named by its caption.
class TForm : public QWidget {
  Q_OBJECT

 public:
  /// A hidden window of the given outer size, its client area at least leastClient.
  TForm(const QSize& outerSize, const QSize& leastClient);

  void setVisible(bool visible) override;

  /// Runs the creation event; the owner calls it once the controls exist.
  void DoCreate() { emit Create(); }

 signals:
  /// The creation event.
  void Create();

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitFrame();

  QSize outerSize_;
  QSize leastClient_;
  bool placed_ = false;
  bool frameFitted_ = false;
};

}  // namespace vcl
