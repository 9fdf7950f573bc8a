// Choosing the monitor of a window and the corners that centre windows.
#include "shell/vcl/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vcl {
namespace {

std::int64_t SharedArea(const QRect& a, const QRect& b) {
  const QRect shared = a.intersected(b);
  // Widening the first factor makes the product 64-bit, so a large overlap cannot overflow int.
  return shared.isEmpty() ? 0 : std::int64_t{shared.width()} * shared.height();
}

// Takes the gap along each axis, 0 where the spans overlap. QRect's right() is left + width - 1,
// so a window starting at 1920 beside a monitor spanning 0 to 1919 is 1 away, not 0.
std::int64_t SquaredDistance(const QRect& a, const QRect& b) {
  const std::int64_t dx = std::max({0, a.left() - b.right(), b.left() - a.right()});
  const std::int64_t dy = std::max({0, a.top() - b.bottom(), b.top() - a.bottom()});
  return dx * dx + dy * dy;
}

}  // namespace

QRect MonitorOfWindow(const QList<QRect>& monitors, const QRect& window) {
  QRect best;
  std::int64_t bestArea = 0;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (const QRect& monitor : monitors) {
    const std::int64_t area = SharedArea(monitor, window);
    const std::int64_t distance = area > 0 ? 0 : SquaredDistance(monitor, window);
    // Distance counts only until some monitor overlaps the window; the strict comparisons keep the
    // earlier of equals. An empty window shares no area, so the monitor nearest its corner wins.
    if (area > bestArea || (bestArea == 0 && area == 0 && distance < bestDistance)) {
      best = monitor;
      bestArea = area;
      bestDistance = distance;
    }
  }
  return best;
}

QPoint CentreOn(const QRect& area, const QSize& outerSize) {
  return {area.x() + (area.width() - outerSize.width()) / 2,
          area.y() + (area.height() - outerSize.height()) / 2};
}

QPoint DesktopCentre(const QSize& desktop, const QSize& outerSize) {
  const QPoint centred = CentreOn(QRect(QPoint(), desktop), outerSize);
  // A 1000-wide window on an 800-wide desktop would start at -100; it starts at 0 instead.
  return {std::max(0, centred.x()), std::max(0, centred.y())};
}

QPoint PickerPosition(const QRect& monitor, const QSize& dialog) {
  return {CentreOn(monitor, dialog).x(), monitor.y() + (monitor.height() - dialog.height()) / 3};
}

}  // namespace vcl
