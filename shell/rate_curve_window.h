// The window that draws a copy's rate over its run, tells it in words and saves it.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "measure/errors.h"
#include "measure/rate_curve.h"

class QComboBox;
class QLabel;

namespace vcl {
class TExportDialog;
}

/// The rate of a copy over its run, in a window of its own beside the main one.
///
/// It draws the decimal megabytes per second of each stretch of the copy against the seconds or
/// the amount written, the copy's figure as the average line, and where the rate fell below half
/// of its first stretch's and stayed there, marked in words. While it is shown it renews itself
/// twice a second, so that the curve of a running copy grows. Below the curve a summary says the
/// same in words for screen readers: the average, the fastest and the slowest stretch, where the
/// rate fell. Above it stands the copy's name and the time it began. Esc closes it. The curve can
/// be saved as a PNG picture and its points as CSV.
class RateCurveWindow : public QWidget {
 public:
  /// A hidden window of the owner, which owns it, drawing the curve, which outlives it, of the
  /// copy so named.
  RateCurveWindow(QWidget& owner, const measure::RateCurve& curve, const QString& copy);

  /// Draws this curve of the copy so named from now on.
  void SetCurve(const measure::RateCurve& curve, const QString& copy);
  /// Shows the window in front; the first time at its usual size beside the owner, within the free
  /// area of the owner's screen.
  void Present();
  /// Draws the curve as it is now and tells it in the summary.
  void Renew();
  /// The summary, as screen readers read it.
  QString Summary() const;
  /// Where the texts of the curve's picture stood when it was last drawn, in the window.
  QList<QRect> PlotTextBoxes() const;

  /// The curve as drawn, as a PNG picture; the file is written whole or not at all. Throws
  /// measure::ESaveError.
  void SavePicture(const QString& path);
  /// The curve's points as CSV, written whole or not at all. Throws
  /// measure::ESaveError.
  void SavePoints(const QString& path) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitTheScreen();
  void ShowCopy();
  void SavePictureClick();
  void SavePointsClick();

  const measure::RateCurve* curve_;
  QString copy_;
  QLabel* copyLabel_;
  QWidget* plot_;
  QLabel* summary_;
  QComboBox* axis_;
  vcl::TExportDialog* pictureDialog_;
  vcl::TExportDialog* pointsDialog_;
  QTimer renewal_;
  bool placed_ = false;
};
