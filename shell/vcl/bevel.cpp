// Painting the lowered box.
#include "shell/vcl/bevel.h"

#include <QPainter>

namespace vcl {

TBevel::TBevel(QWidget* parent) : QWidget(parent) {
  // Without this, a bevel stacked above sibling controls would take the clicks meant for them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = rect();
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(box.topLeft(), box.topRight());
  painter.drawLine(box.topLeft(), box.bottomLeft());
  // The light lines come second, so the top-right and bottom-left corner pixels, which both passes
  // draw, end up light.
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(box.bottomLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomRight());
}

}  // namespace vcl
