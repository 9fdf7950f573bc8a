// The sunken frame around a group of controls.
#pragma once

#include <QWidget>

namespace vcl {

/// A one-pixel lowered box: shadow colour on the top and left edges, highlight colour on the
/// bottom and right ones. It paints nothing else and lets every mouse event through.
class TBevel : public QWidget {
  Q_OBJECT

 public:
  /// A bevel; its geometry is the box.
  explicit TBevel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vcl
