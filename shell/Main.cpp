// The main window's controls, its wiring and its handlers.
#include "shell/Main.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QShortcut>
#include <QString>
#include <QTime>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "measure/copy_progress.h"
#include "measure/decimal_text.h"
#include "measure/elapsed_time.h"
#include "measure/posix/posix_file_system.h"
#include "measure/posix/system_clock.h"
#include "shell/DM1.h"
#include "shell/build_info.h"
#include "shell/lifetime/busy_work.h"
#include "shell/program_resources.h"
#include "shell/progress_strip.h"
#include "shell/rate_curve_window.h"
#include "shell/texts.h"
#include "shell/vcl/desktop_notice.h"
#include "shell/vcl/error_box.h"
#include "shell/vcl/handler.h"
#include "shell/vcl/picture.h"

QPointer<TFormMain> FormMain;

namespace {

// A copy this long has been left to run while the user did something else.
constexpr std::chrono::seconds kLongCopy{10};
// Characters of a file name a notification shows whole; a server that clips its body at a line or
// two still shows it after the figures.
constexpr qsizetype kLongestNoticeName = 60;

// The boxes and the copy button as the copy run sees them. The copy itself
// runs on a worker thread while the window stays drawn, takes no input but
// Esc and close requests, which stop it, and shows how far it is.
class FormBoxes final : public measure::CopyWindow {
 public:
  FormBoxes(TFormMain& form, measure::RateCurve& curve) : form_(form), curve_(curve) {}

  std::string ReadBox(measure::Box box) override { return BoxOf(box)->text().toStdString(); }

  void WriteBox(measure::Box box, const std::string& text) override {
    BoxOf(box)->SetText(QString::fromStdString(text));
  }

  void EnableCopyButton(bool enabled) noexcept override { form_.BtnCopy->SetEnabled(enabled); }

  void ShowNote(const std::string& text, const std::string& spoken) override {
    form_.Note().Show(QString::fromStdString(text), QString::fromStdString(spoken));
    curve_.Describe(spoken);
  }

  void HideNote() override { form_.Note().Hide(); }

  void RunTimed(const std::function<void()>& timed, const measure::RunningCopy& copy) override {
    copyBegan_ = std::chrono::steady_clock::now();
    const ProgressStrip strip(form_, copy, curve_);
    lifetime::RunBusy({timed, copy.stop, copy.discard});
  }

  /// Whether a copy ran, and for kLongCopy or more up to now.
  bool RanLong() const {
    return copyBegan_ && std::chrono::steady_clock::now() - *copyBegan_ >= kLongCopy;
  }

 private:
  vcl::TEdit* BoxOf(measure::Box box) const {
    switch (box) {
      case measure::Box::EditFrom:
        return form_.EditFrom;
      case measure::Box::EditTo:
        return form_.EditTo;
      case measure::Box::EditSize:
        return form_.EditSize;
      case measure::Box::EditResult:
        return form_.EditResult;
      case measure::Box::EditSpeed:
        return form_.EditSpeed;
      case measure::Box::EditSpeedBit:
        break;
    }
    return form_.EditSpeedBit;
  }

  TFormMain& form_;
  measure::RateCurve& curve_;
  std::optional<std::chrono::steady_clock::time_point> copyBegan_;
};

measure::FileSystem& SystemFileSystem() {
  static measure::PosixFileSystem fileSystem;
  return fileSystem;
}

measure::Clock& SystemWallClock() {
  static measure::SystemClock clock;
  return clock;
}

template <class Control>
Control* NewControl(const char* name, const QRect& geometry, QWidget* parent) {
  auto* control = new Control(parent);
  control->setObjectName(QLatin1String(name));
  control->setGeometry(geometry);
  return control;
}

// A label's size follows from its text.
vcl::TLabel* NewLabel(const char* name, const char* caption, int left, int top, QWidget* parent) {
  auto* label = new vcl::TLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(QLatin1String(name));
  label->move(left, top);
  return label;
}

vcl::TEdit* NewEdit(const char* name, const char* text, const QRect& geometry, QWidget* parent) {
  auto* edit = NewControl<vcl::TEdit>(name, geometry, parent);
  edit->SetText(QString::fromUtf8(text));
  return edit;
}

// A long copy that ends while the user is elsewhere says so on the desktop; one that completed
// offers its rate curve there too.
void AnnounceEnd(TFormMain& form, const FormBoxes& boxes, const char* summary, const QString& body,
                 bool offersCurve = false) {
  // The curve's window in front is the user watching the copy as much as the main one is.
  if (!boxes.RanLong() || QApplication::activeWindow() != nullptr) return;
  vcl::Notice notice{QString::fromUtf8(texts::kFormMainCaption),
                     QString::fromLatin1(kIconName),
                     QString::fromUtf8(summary),
                     body,
                     QString::fromUtf8(texts::kShowWindowAction),
                     QString(),
                     {}};
  if (offersCurve) {
    notice.otherAction = QString::fromUtf8(texts::kShowCurveAction);
    QPointer<TFormMain> window(&form);
    notice.onOtherAction = [window] {
      if (window) vcl::RunHandler([window] { window->ShowCurve(); });
    };
  }
  vcl::Notify(form, notice);
}

// A very long file name keeps its beginning and its end, the extension with it.
QString NameForNotice(const QString& name) {
  if (name.size() <= kLongestNoticeName) return name;
  qsizetype head = kLongestNoticeName / 2;
  qsizetype tail = name.size() - kLongestNoticeName / 2;
  // Never between the two halves of a character beyond the BMP.
  if (name.at(head).isLowSurrogate()) --head;
  if (name.at(tail).isLowSurrogate()) ++tail;
  return name.left(head) + QStringLiteral("…") + name.mid(tail);
}

// The figures of a finished copy, to be read without the window's labels and units.
QString DoneBody(const measure::MeasurementState& state) {
  const char separator = measure::CurrentFormatSettings().decimalSeparator;
  const double seconds = measure::ElapsedToSeconds(state.EndTime - state.StartTime);
  const QString rate = QString::fromStdString(measure::MegabytesFigure(
      measure::ThroughputOf(state.SourceSize, seconds).megabytes, separator));
  const QString time = QString::fromStdString(measure::FixedDecimals(seconds, 3, separator));
  return QString::fromUtf8(texts::kCopyDoneBody)
      .arg(rate, time, NameForNotice(QFileInfo(QString::fromStdString(state.FromPath)).fileName()));
}

// The copy a curve is of: its source's file name and the time of day it began.
QString CopyNamed(const QString& source) {
  return QString::fromUtf8(texts::kCurveCopy)
      .arg(QFileInfo(source).fileName(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

QString BoxTextOf(const measure::Exception& error) {
  return QString::fromStdString(vcl::ErrorBoxText(error.what()));
}

// A speed box's context menu offers the rate curve below its own items.
void OfferCurve(TFormMain* form, vcl::TEdit* box) {
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(box, &QWidget::customContextMenuRequested, form, [form, box](const QPoint& at) {
    const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    menu->addSeparator();
    QAction* show = menu->addAction(QString::fromUtf8(texts::kShowCurveItem));
    show->setObjectName(QStringLiteral("ShowCurve"));
    show->setShortcut(TFormMain::kShowCurveKeys);
    vcl::ConnectHandler(show, &QAction::triggered, form, &TFormMain::ShowCurve);
    menu->exec(box->mapToGlobal(at));
  });
}

// Relates a box to the label that names it, and gives it its spoken name and description.
void DescribeBox(vcl::TEdit* box, vcl::TLabel* caption, const QString& name,
                 const vcl::TLabel* unit) {
  caption->SetFocusControl(box);
  box->setAccessibleName(name);
  if (unit != nullptr) box->setAccessibleDescription(unit->text());
}

}  // namespace

TFormMain::TFormMain() : TFormMain(SystemFileSystem(), SystemWallClock()) {}

TFormMain::TFormMain(measure::FileSystem& fileSystem, measure::Clock& clock)
    : vcl::TForm(QSize(362, 261), kLeastClient), fileSystem_(fileSystem), clock_(clock) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QString::fromUtf8(texts::kFormMainCaption));
  setFont(WindowFont());

  // Created in this order, which is also their stacking order: the labels,
  // picture buttons and frame lie below the boxes and push buttons.
  SpeedButton1 = NewControl<vcl::TSpeedButton>("SpeedButton1", {320, 16, 23, 22}, this);
  SpeedButton1->SetGlyph(vcl::XpmResource(QStringLiteral(":/open.xpm")), 2);
  SpeedButton2 = NewControl<vcl::TSpeedButton>("SpeedButton2", {320, 48, 23, 22}, this);
  SpeedButton2->SetGlyph(vcl::XpmResource(QStringLiteral(":/save.xpm")), 2);
  Label1 = NewLabel("Label1", texts::kLabel1, 8, 16, this);
  Label2 = NewLabel("Label2", texts::kLabel2, 8, 48, this);
  Label3 = NewLabel("Label3", texts::kLabel3, 8, 104, this);
  Label4 = NewLabel("Label4", texts::kLabel4, 216, 112, this);
  Label5 = NewLabel("Label5", texts::kLabel5, 8, 128, this);
  Label6 = NewLabel("Label6", texts::kLabel6, 216, 136, this);
  Label7 = NewLabel("Label7", texts::kLabel7, 216, 88, this);
  Label8 = NewLabel("Label8", texts::kLabel8, 8, 80, this);
  Label9 = NewLabel("Label9", texts::kLabel9, 8, 152, this);
  Label10 = NewLabel("Label10", texts::kLabel10, 216, 160, this);
  Bevel1 = NewControl<vcl::TBevel>("Bevel1", {0, 72, 345, 113}, this);
  EditFrom = NewEdit("EditFrom", texts::kEditFromHint, {72, 16, 241, 20}, this);
  EditTo = NewEdit("EditTo", texts::kEditToHint, {72, 48, 241, 20}, this);
  BtnCopy = NewControl<vcl::TBitBtn>("BtnCopy", {64, 192, 75, 25}, this);
  BtnCopy->SetCaption(QString::fromUtf8(texts::kBtnCopyCaption));
  BitBtn2 = NewControl<vcl::TBitBtn>("BitBtn2", {208, 192, 75, 25}, this);
  BitBtn2->SetCloseKind(vcl::XpmResource(QStringLiteral(":/BBCLOSE")));
  EditResult = NewEdit("EditResult", texts::kEditResultHint, {72, 104, 137, 20}, this);
  EditSpeed = NewEdit("EditSpeed", texts::kEditSpeedHint, {72, 128, 137, 20}, this);
  EditSize = NewEdit("EditSize", texts::kEditSizeHint, {72, 80, 137, 20}, this);
  EditSpeedBit = NewEdit("EditSpeedBit", texts::kEditSpeedBitHint, {72, 152, 137, 20}, this);

  QWidget* const tabOrder[] = {EditFrom,   EditTo,    BtnCopy,  BitBtn2,
                               EditResult, EditSpeed, EditSize, EditSpeedBit};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // What a screen reader says: each box is named by its caption and, where the caption is shared
  // (the two speed rows), by its unit as well; the unit label is also the box's description.
  DescribeBox(EditFrom, Label1, QString::fromUtf8(texts::kEditFromName), nullptr);
  DescribeBox(EditTo, Label2, QString::fromUtf8(texts::kEditToName), nullptr);
  DescribeBox(EditSize, Label8, QString::fromUtf8(texts::kEditSizeName), Label7);
  DescribeBox(EditResult, Label3, QString::fromUtf8(texts::kEditResultName), Label4);
  DescribeBox(EditSpeed, Label5, QString::fromUtf8(texts::kEditSpeedName), Label6);
  DescribeBox(EditSpeedBit, Label9, QString::fromUtf8(texts::kEditSpeedBitName), Label10);
  SpeedButton1->setAccessibleName(QString::fromUtf8(texts::kSpeedButton1Name));
  SpeedButton2->setAccessibleName(QString::fromUtf8(texts::kSpeedButton2Name));

  EditFrom->AcceptFileDrops();
  EditTo->AcceptFileDrops();

  OfferCurve(this, EditSpeed);
  OfferCurve(this, EditSpeedBit);
  vcl::ConnectHandler(new QShortcut(kShowCurveKeys, this), &QShortcut::activated, this,
                      &TFormMain::ShowCurve);

  vcl::ConnectHandler(this, &vcl::TForm::Create, this, &TFormMain::FormCreate);
  vcl::ConnectHandler(BtnCopy, &QAbstractButton::clicked, this, &TFormMain::BtnCopyClick);
  vcl::ConnectHandler(SpeedButton1, &QAbstractButton::clicked, this, &TFormMain::SpeedButton1Click);
  vcl::ConnectHandler(SpeedButton2, &QAbstractButton::clicked, this, &TFormMain::SpeedButton2Click);
  vcl::ConnectHandler(EditFrom, &vcl::TEdit::FileDropped, this, &TFormMain::EditFromDragDrop);
  vcl::ConnectHandler(EditTo, &vcl::TEdit::FileDropped, this, &TFormMain::EditToDragDrop);
}

void TFormMain::SpeedButton1Click() {
  vcl::TOpenDialog* dialog = DataModule1->OpenDialog1;
  if (!dialog->Execute(this)) return;
  EditFrom->SetText(dialog->FileName());
  state_.FromPath = EditFrom->text().toStdString();
}

void TFormMain::SpeedButton2Click() {
  vcl::TSaveDialog* dialog = DataModule1->SaveDialog1;
  if (!dialog->Execute(this)) return;
  EditTo->SetText(dialog->FileName());
  state_.ToPath = EditTo->text().toStdString();
}

void TFormMain::EditFromDragDrop() { state_.FromPath = EditFrom->text().toStdString(); }

void TFormMain::EditToDragDrop() { state_.ToPath = EditTo->text().toStdString(); }

void TFormMain::FormCreate() { measure::InitialiseState(state_, clock_); }

void TFormMain::BtnCopyClick() {
  runningCurve_.Clear();
  runningCopy_ = CopyNamed(EditFrom->text());
  FormBoxes boxes(*this, runningCurve_);
  try {
    // The curve grows while the copy runs; one that did not complete leaves the last one shown.
    ShowCurveOf(runningCurve_, runningCopy_);
    try {
      measure::RunCopy(state_, boxes, fileSystem_, clock_);
    } catch (...) {
      ShowCurveOf(curve_, curveCopy_);
      throw;
    }
  } catch (const measure::ECopyStopped& stopped) {
    AnnounceEnd(*this, boxes, texts::kCopyStoppedSummary, BoxTextOf(stopped));
    throw;
  } catch (const measure::Exception& error) {
    AnnounceEnd(*this, boxes, texts::kCopyFailedSummary, BoxTextOf(error));
    throw;
  }
  runningCurve_.Finish(measure::ElapsedToSeconds(state_.EndTime - state_.StartTime),
                       state_.SourceSize);
  // A copy too short to tell anything of its device leaves the last curve as it was.
  const bool hasCurve = !runningCurve_.Empty();
  if (hasCurve) {
    curve_ = runningCurve_;
    curveCopy_ = runningCopy_;
  }
  ShowCurveOf(curve_, curveCopy_);
  AnnounceEnd(*this, boxes, texts::kCopyDoneSummary, DoneBody(state_), hasCurve);
}

void TFormMain::ShowCurve() {
  if (curveWindow_ == nullptr) {
    curveWindow_ = new RateCurveWindow(*this, *shownCurve_, *shownCopy_);
  }
  curveWindow_->Present();
}

void TFormMain::ShowCurveOf(const measure::RateCurve& curve, const QString& copy) {
  shownCurve_ = &curve;
  shownCopy_ = &copy;
  if (curveWindow_ != nullptr) curveWindow_->SetCurve(curve, copy);
}
