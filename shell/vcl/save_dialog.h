// The save-file dialog.
#pragma once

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

}  // namespace vcl
