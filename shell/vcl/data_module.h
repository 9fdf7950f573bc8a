// The base of the program's non-visual containers.
#pragma once

#include <QObject>

namespace vcl {

/// A container without a window that owns components such as dialogs.
class TDataModule : public QObject {
  Q_OBJECT

 public:
  /// An empty module; the application owns it.
  TDataModule() = default;
};

}  // namespace vcl
