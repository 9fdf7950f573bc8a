// The data module that holds the two file dialogs.
#pragma once

#include <QPointer>

#include "shell/vcl/data_module.h"
#include "shell/vcl/open_dialog.h"
#include "shell/vcl/save_dialog.h"

/// The module of the source and destination pickers; it has no window.
class TDataModule1 : public vcl::TDataModule {
  Q_OBJECT

 public:
  /// The module with both dialogs in their default settings.
  TDataModule1();

  vcl::TOpenDialog* OpenDialog1;  ///< the source picker
  vcl::TSaveDialog* SaveDialog1;  ///< the destination picker
};

/// The program's data module, once start-up has created it.
extern QPointer<TDataModule1> DataModule1;
