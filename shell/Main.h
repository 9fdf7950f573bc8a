// The main window: the path boxes with their pickers, the result boxes and the two buttons.
#pragma once

#include <QKeyCombination>
#include <QPointer>
#include <QString>

#include "measure/clock.h"
#include "measure/copy_run.h"
#include "measure/file_system.h"
#include "measure/rate_curve.h"
#include "shell/result_note.h"
#include "shell/vcl/bevel.h"
#include "shell/vcl/bit_btn.h"
#include "shell/vcl/edit.h"
#include "shell/vcl/form.h"
#include "shell/vcl/label.h"
#include "shell/vcl/speed_button.h"

class RateCurveWindow;

/// The program's one window.
///
/// It keeps the measurement state. The copy button runs a measured copy from the two path
/// boxes into the four result boxes; the picture buttons, or a file dropped onto a path box,
/// choose the source and the destination; the close button ends the program. The rate curve of
/// the last completed copy opens in a window of its own from the speed boxes' context menu or
/// with Ctrl+G.
class TFormMain : public vcl::TForm {
  Q_OBJECT

 public:
  /// The window with all its controls, hidden, measuring with the system's files and clock.
  TFormMain();
  /// The same window measuring with the given file system and clock, which outlive it.
  TFormMain(measure::FileSystem& fileSystem, measure::Clock& clock);

  /// The least client area under any frame: every control and a line below the buttons, for the
  /// progress strip or the note.
  static constexpr QSize kLeastClient{354, 236};

  // The controls; the window owns them.
  vcl::TEdit* EditFrom;
  vcl::TEdit* EditTo;
  vcl::TSpeedButton* SpeedButton1;
  vcl::TSpeedButton* SpeedButton2;
  vcl::TBitBtn* BtnCopy;
  vcl::TBitBtn* BitBtn2;
  vcl::TEdit* EditResult;
  vcl::TLabel* Label1;
  vcl::TLabel* Label2;
  vcl::TLabel* Label3;
  vcl::TLabel* Label4;
  vcl::TLabel* Label5;
  vcl::TEdit* EditSpeed;
  vcl::TLabel* Label6;
  vcl::TEdit* EditSize;
  vcl::TLabel* Label7;
  vcl::TLabel* Label8;
  vcl::TLabel* Label9;
  vcl::TEdit* EditSpeedBit;
  vcl::TLabel* Label10;
  vcl::TBevel* Bevel1;

  /// Picks the source: a confirmed choice goes into EditFrom and FromPath.
  void SpeedButton1Click();
  /// Picks the destination: a confirmed choice goes into EditTo and ToPath.
  void SpeedButton2Click();
  /// Takes a file dropped onto EditFrom, which now shows its path, into FromPath.
  void EditFromDragDrop();
  /// Takes a file dropped onto EditTo, which now shows its path, into ToPath.
  void EditToDragDrop();
  /// Gives the measurement state its initial values.
  void FormCreate();
  /// Runs the measured copy the boxes name and announces its end; an error goes on to the box.
  void BtnCopyClick();
  /// Opens the window of the rate curve, or brings it to the front.
  void ShowCurve();

  /// The keys that open the rate curve.
  static constexpr QKeyCombination kShowCurveKeys{Qt::CTRL | Qt::Key_G};

  /// The measurement state, to look at.
  const measure::MeasurementState& State() const { return state_; }
  /// The note on the last copy's figures, where one is due.
  ResultNote& Note() { return note_; }
  /// The rate curve of the last completed copy of 2 seconds or more; empty before one.
  const measure::RateCurve& Curve() const { return curve_; }
  /// The window of the rate curve, once it was opened.
  RateCurveWindow* CurveWindow() const { return curveWindow_; }

 private:
  void ShowCurveOf(const measure::RateCurve& curve, const QString& copy);

  measure::MeasurementState state_;
  ResultNote note_{*this};
  measure::FileSystem& fileSystem_;
  measure::Clock& clock_;
  measure::RateCurve curve_;
  measure::RateCurve runningCurve_;
  // The copies the two curves are of, by their sources' names and the times they began.
  QString curveCopy_;
  QString runningCopy_;
  // The running copy's curve while it runs, else the last completed copy's.
  const measure::RateCurve* shownCurve_ = &curve_;
  const QString* shownCopy_ = &curveCopy_;
  RateCurveWindow* curveWindow_ = nullptr;
};

/// The program's main window, once start-up has created it.
extern QPointer<TFormMain> FormMain;
