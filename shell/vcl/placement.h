// Where our windows stand on the screen: the main window, the error box and the file dialogs.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace vcl {

/// The monitor that holds the largest share of the window, or the nearest one when none holds
/// any of it; the first of equals. An empty list gives an empty rectangle.
QRect MonitorOfWindow(const QList<QRect>& monitors, const QRect& window);

/// The top-left corner that centres a window of the given outer size on an area (a monitor),
/// each division truncated toward zero.
QPoint CentreOn(const QRect& area, const QSize& outerSize);

/// The top-left corner that centres a window of the given outer size on a desktop of the given
/// size: each half truncated toward zero and never negative.
QPoint DesktopCentre(const QSize& desktop, const QSize& outerSize);

/// The top-left corner of a dialog on a monitor: centred across and a third of the free height
/// down, each division truncated toward zero.
QPoint PickerPosition(const QRect& monitor, const QSize& dialog);

}  // namespace vcl
