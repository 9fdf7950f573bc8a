// The push button with an optional picture.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>

namespace vcl {

/// A push button that behaves like a classic dialog button.
///
/// Enter and Space press it while it has the focus; the arrow keys move the focus to the next
/// (Right, Down) or previous (Left, Up) control of the tab order. Its mnemonic answers to Alt and
/// the letter anywhere in the window, and to the bare letter (either case) whenever the focus is
/// not in a box that takes text. Disabling it while it has the focus leaves the focus with the
/// window itself rather than handing it to another control. Screen readers name it by its
/// caption without the mnemonic: "閉じる(&C)" is read as "閉じる".
class TBitBtn : public QPushButton {
  Q_OBJECT

 public:
  /// A button without caption or picture.
  explicit TBitBtn(QWidget* parent);

  /// Sets the caption; "&" marks the mnemonic.
  void SetCaption(const QString& caption);
  /// Shows the first picture of a glyph strip left of the caption (see GlyphIcon).
  void SetGlyph(const QImage& strip, int numGlyphs);
  /// Makes it a close button: the close caption with the glyph strip of two pictures (see
  /// SetGlyph); a click closes its window, also while a copy runs (EndingPolicy::MarkClosesWindow).
  void SetCloseKind(const QImage& glyph);
  /// Enables or disables the button.
  void SetEnabled(bool enabled);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vcl
