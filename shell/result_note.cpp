// The note below the buttons: a wrapped label made when shown and gone when hidden.
#include "shell/result_note.h"

#include <QLabel>
#include <QWidget>

#include "shell/texts.h"

namespace {

// The strip the progress bar and its rate take during a copy: below the buttons, whose bottom is
// at 217, inside the frame's width, and two lines high down to the window's bottom.
constexpr QRect kNotePlace{8, 220, 346, 38};

}  // namespace

ResultNote::ResultNote(QWidget& window) : window_(window) {}

ResultNote::~ResultNote() = default;

void ResultNote::Show(const QString& text) {
  label_ = std::make_unique<QLabel>(&window_);
  label_->setObjectName(QStringLiteral("ResultNote"));
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setGeometry(kNotePlace);
  label_->setText(text);
  label_->setAccessibleName(QString::fromUtf8(texts::kResultNoteName));
  label_->setAccessibleDescription(text);
  label_->show();
}

void ResultNote::Hide() { label_.reset(); }
