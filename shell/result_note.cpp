// The note below the buttons: a label made when shown and gone when hidden.
#include "shell/result_note.h"

#include <QWidget>

#include "shell/texts.h"

namespace {

// Where the progress bar stood during the copy: below the buttons, whose bottom is at 217, in the
// one line left above the bottom of the client area.
constexpr QPoint kNotePlace{8, 220};

}  // namespace

ResultNote::ResultNote(QWidget& window) : window_(window) {}

ResultNote::~ResultNote() = default;

void ResultNote::Show(const QString& text, const QString& spoken) {
  label_ = std::make_unique<vcl::TLabel>(text, &window_);
  label_->setObjectName(QStringLiteral("ResultNote"));
  label_->move(kNotePlace);
  label_->setAccessibleName(QString::fromUtf8(texts::kResultNoteName));
  label_->setAccessibleDescription(spoken);
  label_->show();
}

void ResultNote::Hide() { label_.reset(); }
