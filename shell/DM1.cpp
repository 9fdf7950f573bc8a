// Creating the data module's dialogs.
#include "shell/DM1.h"

// Creates both file dialogs along with their module; the global pointer is null until set and
// again once the module is destroyed.
QPointer<TDataModule1> DataModule1;

TDataModule1::TDataModule1()
    : OpenDialog1(new vcl::TOpenDialog(this)), SaveDialog1(new vcl::TSaveDialog(this)) {
  setObjectName(QStringLiteral("DataModule1"));
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
}
