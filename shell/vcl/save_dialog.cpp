// The save dialog is the open dialog in save mode.
#include "shell/vcl/save_dialog.h"

namespace vcl {

TSaveDialog::TSaveDialog(QObject* owner) : TOpenDialog(owner, QFileDialog::AcceptSave) {}

}  // namespace vcl
