// The save-file dialogs.
#pragma once

#include <QString>

#include "shell/vcl/open_dialog.h"

namespace vcl {

/// The open dialog's save twin: the standard save title, and no question before an existing
/// file is chosen.
class TSaveDialog : public TOpenDialog {
  Q_OBJECT

 public:
  /// A dialog owned by the owner, with an empty FileName.
  explicit TSaveDialog(QObject* owner);
};

/// The save dialog for a file the program makes of its own, such as a picture: it asks before an
/// existing file is replaced.
class TExportDialog : public TOpenDialog {
  Q_OBJECT

 public:
  /// A dialog owned by the owner that first offers the file name in the current folder.
  TExportDialog(QObject* owner, const QString& fileName);
};

}  // namespace vcl
