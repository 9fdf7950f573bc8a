// The note on a copy's figures, in the strip below the buttons where its progress stood.
#pragma once

#include <QString>
#include <memory>

#include "shell/vcl/label.h"

class QWidget;

/// A note on the figures of the last copy, such as that they are not the device's.
///
/// While it is shown it stands on one line in the free strip below the window's buttons; screen
/// readers see it as a label named as a note on the throughput with the note as its description.
/// Hidden, the window is as though it had never shown one.
class ResultNote {
 public:
  explicit ResultNote(QWidget& window);
  ~ResultNote();
  ResultNote(const ResultNote&) = delete;
  ResultNote& operator=(const ResultNote&) = delete;

  /// Shows the note, in place of any before it, and what screen readers say of it.
  void Show(const QString& text, const QString& spoken);
  /// Takes the note away; nothing where none is shown.
  void Hide();

 private:
  QWidget& window_;
  std::unique_ptr<vcl::TLabel> label_;
};
