// Dialog-button keys, the bare-letter mnemonic and the close kind.
#include "shell/vcl/bit_btn.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QRegularExpression>
#include <QShortcut>

#include "shell/vcl/control_texts.h"
#include "shell/vcl/ending_policy.h"
#include "shell/vcl/glyph.h"

namespace vcl {
namespace {

// A Japanese caption carries its mnemonic as a trailing "(&C)", which a
// screen reader would read out as part of the name; elsewhere only the "&"
// that marks the letter goes ("&&" stands for a plain "&").
QString SpokenCaption(const QString& caption) {
  static const QRegularExpression trailingMnemonic(QStringLiteral("\\(&[^&]\\)$"));
  QString spoken = caption;
  spoken.remove(trailingMnemonic);
  static const QRegularExpression marker(QStringLiteral("&(.)"));
  return spoken.replace(marker, QStringLiteral("\\1"));
}

}  // namespace

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
  // The window is no dialog: no button is pressed by an Enter typed elsewhere.
  setAutoDefault(false);
  setDefault(false);
}

void TBitBtn::SetCaption(const QString& caption) {
  setText(caption);
  setAccessibleName(SpokenCaption(caption));
  qDeleteAll(findChildren<QShortcut*>(Qt::FindDirectChildrenOnly));
  const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
  if (mnemonic.isEmpty()) return;
  // Qt answers Alt and the letter itself. The bare letter reaches these
  // shortcuts only when the focused widget does not claim it as text, which
  // an edit box does and a button or the window itself does not.
  const Qt::Key letter = mnemonic[0].key();
  for (const QKeySequence& keys : {QKeySequence(letter), QKeySequence(Qt::SHIFT | letter)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, &QAbstractButton::animateClick);
  }
}

void TBitBtn::SetGlyph(const QImage& strip, int numGlyphs) {
  setIcon(GlyphIcon(strip, numGlyphs));
  if (numGlyphs >= 1) setIconSize(QSize(strip.width() / numGlyphs, strip.height()));
}

void TBitBtn::SetCloseKind(const QImage& glyph) {
  Ending().MarkClosesWindow(*this);
  SetCaption(QString::fromUtf8(texts::kCloseCaption));
  SetGlyph(glyph, 2);
  connect(this, &QAbstractButton::clicked, this, [this] { window()->close(); });
}

void TBitBtn::SetEnabled(bool enabled) {
  // Qt would move the focus on to the next control; the window keeps it.
  if (!enabled && window()->focusWidget() == this) window()->setFocus(Qt::OtherFocusReason);
  setEnabled(enabled);
}

// Qt's push buttons already take Space and move the focus with the arrows;
// outside a dialog they ignore Enter.
void TBitBtn::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace vcl
