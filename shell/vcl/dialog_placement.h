// Where the file dialogs stand on the screen.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace vcl {

/// The monitor that holds the largest share of the window, or the nearest one when none holds
/// any of it; the first of equals. An empty list gives an empty rectangle.
QRect MonitorOfWindow(const QList<QRect>& monitors, const QRect& window);

/// The top-left corner of a dialog on a monitor: centred across and a third of the free height
/// down, each division truncated toward zero.
QPoint PickerPosition(const QRect& monitor, const QSize& dialog);

}  // namespace vcl
