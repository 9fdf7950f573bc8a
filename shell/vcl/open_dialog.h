// The open-file dialog.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QString>

namespace vcl {

/// Qt's own (widget-based) open-file dialog as a component that remembers one choice.
///
/// Each Execute shows a fresh dialog with the standard title, every file listed and no row of
/// file types, no default suffix and no check that the chosen file or its folder exists; it opens
/// at the last confirmed FileName and nothing else. It is modal for the whole program and, once
/// laid out, stands on the monitor with the largest share of the window it is shown over, centred
/// across and a third of the free height down. When it closes, the window that was active becomes
/// active again.
class TOpenDialog : public QObject {
  Q_OBJECT

 public:
  /// A dialog owned by the owner, with an empty FileName.
  explicit TOpenDialog(QObject* owner);

  /// Shows the dialog over the window (over the active window if null); on a confirmed choice
  /// sets FileName to its full path and returns true.
  bool Execute(QWidget* window);
  /// The full path of the last confirmed choice; before the first, the name first offered.
  const QString& FileName() const { return fileName_; }

 protected:
  /// Whether a save dialog asks before an existing file is chosen.
  enum class Replacing { Choose, Ask };

  /// A dialog of the given kind (open or save), that first offers the file name.
  explicit TOpenDialog(QObject* owner, QFileDialog::AcceptMode mode,
                       Replacing replacing = Replacing::Choose, const QString& fileName = {});

 private:
  QFileDialog::AcceptMode mode_;
  Replacing replacing_;
  QString fileName_;
};

}  // namespace vcl
