// Showing Qt's file dialog with our settings, our placement and our one memory.
#include "shell/vcl/open_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>

#include "shell/vcl/placement.h"

namespace vcl {
namespace {

// Places itself by a reference window just before its first show: its size
// is final once its layout has run, and a window moved before it is mapped
// has its frame's corner put there. The window manager has not framed it yet,
// so the frame is taken to be as large as the reference window's.
class PlacedFileDialog final : public QFileDialog {
 public:
  explicit PlacedFileDialog(QWidget* reference) : QFileDialog(reference), reference_(reference) {}

  void setVisible(bool visible) override {
    if (visible && !isVisible()) Place();
    QFileDialog::setVisible(visible);
  }

 private:
  void Place() {
    ensurePolished();
    if (layout() != nullptr) layout()->activate();
    QList<QRect> monitors;
    for (const QScreen* screen : QGuiApplication::screens()) monitors.append(screen->geometry());
    QRect window;
    QSize frame;
    if (reference_ != nullptr) {
      window = reference_->frameGeometry();
      frame = window.size() - reference_->size();
    }
    move(PickerPosition(MonitorOfWindow(monitors, window), size() + frame));
  }

  QPointer<QWidget> reference_;
};

}  // namespace

TOpenDialog::TOpenDialog(QObject* owner) : TOpenDialog(owner, QFileDialog::AcceptOpen) {}

TOpenDialog::TOpenDialog(QObject* owner, QFileDialog::AcceptMode mode, Replacing replacing,
                         const QString& fileName)
    : QObject(owner), mode_(mode), replacing_(replacing), fileName_(fileName) {}

bool TOpenDialog::Execute(QWidget* window) {
  const QPointer<QWidget> active = QApplication::activeWindow();
  PlacedFileDialog dialog(window != nullptr ? window : active.data());
  // Qt's own dialog rather than the desktop's, so that we decide its place.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (replacing_ == Replacing::Choose) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(mode_);
  // Every file is listed and there is no list of file types to choose from.
  for (const char* typeRow : {"fileTypeLabel", "fileTypeCombo"}) {
    if (auto* widget = dialog.findChild<QWidget*>(QLatin1String(typeRow))) widget->hide();
  }
  dialog.setWindowModality(Qt::ApplicationModal);
  if (!fileName_.isEmpty()) dialog.selectFile(fileName_);

  const bool confirmed = dialog.exec() == QDialog::Accepted;
  if (active != nullptr) active->activateWindow();
  const QStringList chosen = dialog.selectedFiles();
  if (!confirmed || chosen.isEmpty()) return false;
  fileName_ = chosen.first();
  return true;
}

}  // namespace vcl
