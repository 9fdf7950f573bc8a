// The save dialogs are the open dialog in save mode.
#include "shell/vcl/save_dialog.h"

namespace vcl {

TSaveDialog::TSaveDialog(QObject* owner) : TOpenDialog(owner, QFileDialog::AcceptSave) {}

TExportDialog::TExportDialog(QObject* owner, const QString& fileName)
    : TOpenDialog(owner, QFileDialog::AcceptSave, Replacing::Ask, fileName) {}

}  // namespace vcl
