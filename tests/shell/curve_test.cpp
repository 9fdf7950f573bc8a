// The rate curve through the window: opened with Ctrl+G and from a speed box's context menu, grown
// while a copy runs and closed with its figure, told in words to screen readers, saved as PNG and
// CSV, and closed during a copy without stopping it.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "copy_fakes.h"
#include "measure/copy_progress.h"
#include "measure/posix/system_clock.h"
#include "measure/rate_curve.h"
#include "shell/rate_curve_window.h"
#include "shell/texts.h"
#include "suites.h"
#include "support.h"

namespace {

// Large enough for the curve tests to tell from the 1000-byte file of aShortCopyKeepsTheLastCurve.
// The copy's duration comes from FallingDevice's pauses and not from this size.
constexpr qsizetype kSize = 10'000'000;

// A device that takes the copy at one rate for its first second and at a seventh of it for three
// more: the count it shows rises on the window's beat, from 60 % of the file in the first second
// to the whole of it four seconds in.
class FallingDevice final : public support::PassThroughFileSystem {
 public:
  std::int64_t CopyFile(const measure::Source& source, measure::Destination& destination,
                        std::int64_t limit) override {
    // The bytes are really copied first; only the count shown to the window is then let out
    // slowly. The file is therefore complete on disk long before the call returns.
    const std::int64_t copied = PassThroughFileSystem::CopyFile(source, destination, limit);
    for (int beat = 1; beat <= beats_; ++beat) {
      // The device's own time, not a wait for the test.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The shown share is 0.6 at beat 10, 0.6 + 0.4 × 15 / 30 = 0.8 at beat 25 and 1 at beat 40.
      // Both branches meet at beat 10, so the count has no jump there.
      const double share = beat <= 10 ? 0.06 * beat : 0.6 + 0.4 * (beat - 10) / 30;
      *shown_ = static_cast<std::int64_t>(share * static_cast<double>(copied));
    }
    return copied;
  }
  // The two ends are fixed so that growsDuringACopyAndEndsAtItsFigure knows the closing words of
  // the summary.
  std::optional<measure::EndStorage> SourceStorage(const measure::Source& /*source*/) override {
    return measure::EndStorage{measure::EndStorage::Internal, "nvme0n1", "ext4"};
  }
  std::optional<measure::EndStorage> DestinationStorage(
      const measure::Destination& /*destination*/) override {
    return measure::EndStorage{measure::EndStorage::External, "sdb", "vfat"};
  }

  std::function<std::int64_t()> WrittenSizeReading(
      const measure::Destination& /*destination*/) override {
    // The function captures its own shared pointer to the counter, so it can still be called when
    // the device is gone.
    return [shown = shown_] { return shown->load(); };
  }

  /// From now on the copy is over at once.
  void Quicken() { beats_ = 0; }

 private:
  // Forty beats of 100 ms make a copy of about four seconds. This is a plain int, so Quicken
  // should be called only between copies, not while CopyFile is looping over it.
  int beats_ = 40;
  // Atomic because CopyFile writes the count while the window may be reading it from another
  // thread.
  std::shared_ptr<std::atomic<std::int64_t>> shown_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

// Builds the expected text with the same function the program's measuring code offers, from bytes
// per second to megabytes with a point as the decimal sign.
QString MegabytesText(double bytesPerSecond) {
  return QString::fromStdString(measure::MegabytesFigure(bytesPerSecond / 1e6, '.'));
}

// The curve of a copy at 20 MB/s for 3 seconds, then at 4 MB/s for 3 more, read on the beat.
measure::RateCurve FallenCurve() {
  // The readings reach 60 MB at 3 s and 72 MB at 6 s, so the average is 72 / 6 = 12 MB/s. The
  // summary and CSV tests spell these figures out, so a change here has to be carried over to
  // them.
  measure::RateCurve curve;
  for (int beat = 1; beat <= 60; ++beat) {
    const double seconds = beat * 0.1;
    curve.Read(seconds, static_cast<std::int64_t>(seconds <= 3 ? 20e6 * seconds
                                                               : 60e6 + 4e6 * (seconds - 3)));
  }
  // The closing time and size agree with the last reading, so finishing adds no jump to the curve.
  curve.Finish(6.0, 72'000'000);
  return curve;
}

// A copy at 90 MB/s that falls to 9 MB/s at the given share of its time, or never (0).
measure::RateCurve CurveFallingAt(double share) {
  // 400 beats of 0.1 s make 40 s. A share of 0.05 puts the fall at 2 s, 0.5 at 20 s and 0.9 at 36
  // s. A steady curve adds 9'000'000 bytes per beat and ends at 3.6 GB, more than 32 bits hold.
  measure::RateCurve curve;
  constexpr double kSeconds = 40;
  double bytes = 0;
  for (int beat = 1; beat <= 400; ++beat) {
    const double seconds = beat * 0.1;
    bytes += (share > 0 && seconds > share * kSeconds ? 9e6 : 90e6) * 0.1;
    curve.Read(seconds, static_cast<std::int64_t>(bytes));
  }
  curve.Finish(kSeconds, static_cast<std::int64_t>(bytes));
  return curve;
}

// A widget that is null or has no accessible interface gives an empty string, so the comparison
// fails with a message instead of crashing the test.
QString AccessibleText(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible != nullptr ? accessible->text(kind) : QString();
}

}  // namespace

// The tests work in two ways. Those on a whole copy use the main window with FallingDevice and the
// system clock, so each long copy really takes about four seconds; BtnCopy->click() returns when
// it is over, and timers started beforehand fire in the meantime. The others build a
// RateCurveWindow directly on a curve made by FallenCurve or CurveFallingAt, which makes each
// figure known in advance. All paths are absolute inside folder_, which the tests share.
class CurveTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(folder_.isValid()); }

  void growsDuringACopyAndEndsAtItsFigure() {
    FallingDevice device;
    measure::SystemClock clock;
    const std::unique_ptr<TFormMain> form = ShowMainWindow(device, clock);
    QVERIFY(form);
    // The window is opened before any copy, so the same window is seen empty, growing and
    // finished.
    QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
    RateCurveWindow* window = form->CurveWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->Summary(), QString::fromUtf8(texts::kCurveNone));

    const QString source = folder_.filePath(QStringLiteral("source.bin"));
    QVERIFY(WriteFile(source, QByteArray(kSize, 'x')));
    form->EditFrom->SetText(source);
    form->EditTo->SetText(folder_.filePath(QStringLiteral("copy.bin")));
    QString whileRunning;
    // 2.5 s lies well inside the four-second copy. The timer has to be started before click(),
    // which doesn't return until the copy is over. If it did not fire in time, the text would stay
    // empty and the check below would fail.
    QTimer::singleShot(2500, window, [&] { whileRunning = window->Summary(); });
    form->BtnCopy->click();

    QVERIFY2(whileRunning.startsWith(QString::fromUtf8(texts::kCurveRunning)),
             qPrintable(whileRunning));
    QVERIFY(!form->Curve().Empty());
    // The average line is the boxes' figure.
    const double boxes = form->EditSpeed->text().toDouble();
    QVERIFY(boxes > 0);
    // The box holds a decimal text, so reading it back may differ in the last digits; QCOMPARE
    // compares doubles with a small tolerance. Average() may be dereferenced because the curve was
    // found not to be empty.
    QCOMPARE(*form->Curve().Average() / 1e6, boxes);
    const QString summary = window->Summary();
    QVERIFY2(
        summary.startsWith(
            QString::fromUtf8(texts::kCurveAverage).arg(MegabytesText(*form->Curve().Average()))),
        qPrintable(summary));
    // An empty argument leaves just the fixed words of the text, since the figures of a copy in
    // real time can't be known exactly.
    QVERIFY2(summary.contains(QString::fromUtf8(texts::kCurveFell).arg(QString())),
             qPrintable(summary));
    // It ends as the line below the window's buttons is read: what both ends were.
    const QString ends = QString::fromUtf8("。コピー元は内蔵ディスク nvme0n1 (ext4) で");
    // The source's end follows the figures after a full stop, and the destination's closes the
    // summary. The destination is external storage, hence the words on writing through to the
    // device.
    QVERIFY2(summary.contains(ends) &&
                 summary.endsWith(QString::fromUtf8("デバイスまで書き込んでいます")),
             qPrintable(summary));
  }

  void contextMenuOfEitherSpeedBoxOpensTheCurve_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("megabytes") << "EditSpeed";
    QTest::newRow("megabits") << "EditSpeedBit";
  }

  // The context menu holds sendEvent until it closes, so the checks have to run from inside it.
  // They are queued beforehand and leave their result in offered.
  void contextMenuOfEitherSpeedBoxOpensTheCurve() {
    QFETCH(QString, box);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    auto* edit = form->findChild<QWidget*>(box);
    QVERIFY(edit != nullptr);
    bool offered = false;
    // Runs once the open menu processes events. Without a menu it returns early, offered stays
    // false and the test fails below.
    QTimer::singleShot(0, form.get(), [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* show = menu->findChild<QAction*>(QStringLiteral("ShowCurve"));
      offered = show != nullptr && show->text() == QString::fromUtf8(texts::kShowCurveItem) &&
                show->shortcut() == QKeySequence(TFormMain::kShowCurveKeys);
      // The box's own items are still there.
      offered = offered && menu->actions().size() > 2;
      // Triggered after its text and shortcut have been checked, and before the menu closes.
      if (show != nullptr) show->trigger();
      // Without this the menu would stay open and sendEvent would not return.
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4),
                            edit->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(edit, &event);
    QVERIFY(offered);
    QVERIFY(form->CurveWindow() != nullptr);
    // The window may appear shortly after the menu has closed, so this waits for it.
    QTRY_VERIFY(form->CurveWindow()->isVisible());
  }

  void summaryIsReadByScreenReaders() {
    QWidget owner;
    // The owner and the curve are declared before the window and so outlive it.
    const measure::RateCurve curve = FallenCurve();
    RateCurveWindow window(owner, curve, QStringLiteral("source.bin のコピー (12:00:00 開始)"));
    window.show();
    auto* summary = window.findChild<QLabel*>(QStringLiteral("CurveSummary"));
    QVERIFY(summary != nullptr);
    QCOMPARE(AccessibleText(summary, QAccessible::Name),
             QString::fromUtf8(texts::kCurveSummaryName));
    QCOMPARE(AccessibleText(summary, QAccessible::Description), window.Summary());
    auto* plot = window.findChild<QWidget*>(QStringLiteral("CurvePlot"));
    QCOMPARE(AccessibleText(plot, QAccessible::Name), QString::fromUtf8(texts::kCurvePlotName));
    // The picture itself says nothing to a screen reader, so the plot carries the same summary as
    // the label.
    QCOMPARE(AccessibleText(plot, QAccessible::Description), window.Summary());
    // From FallenCurve: 72 MB in 6 s give the average of 12.0, and 3 s at 20 MB/s put the fall
    // after 60.0 MB. Figures are shown to three digits, hence 4.00 beside 20.0.
    QCOMPARE(window.Summary(),
             QString::fromUtf8("平均 12.0 MB/秒、最も速い区間 20.0 MB/秒 (0 秒から)、"
                               "最も遅い区間 4.00 MB/秒 (4 秒から)。"
                               "速さが落ちたところ: 60.0 MB の後 20.0 → 4.00 MB/秒"));
  }

  // At the least size the texts stand where they stood at the usual one: none over another, none
  // cut short, whatever the curve and either axis.
  void noTextStandsOverAnother_data() {
    QTest::addColumn<double>("fallAt");
    QTest::addColumn<int>("axis");
    QTest::addColumn<bool>("least");
    // Four curves, two axes and two sizes make 16 rows. A share of 0 stands for a curve without a
    // fall.
    for (const auto& [name, share] : {std::pair{"steady", 0.0}, std::pair{"early fall", 0.05},
                                      std::pair{"middle fall", 0.5}, std::pair{"late fall", 0.9}}) {
      for (const int axis : {0, 1}) {
        for (const bool least : {true, false}) {
          QTest::addRow("%s, along %s, %s size", name, axis == 0 ? "time" : "amount",
                        least ? "least" : "usual")
              << share << axis << least;
        }
      }
    }
  }

  void noTextStandsOverAnother() {
    QFETCH(double, fallAt);
    QFETCH(int, axis);
    QFETCH(bool, least);
    QWidget owner;
    const measure::RateCurve curve = CurveFallingAt(fallAt);
    // Checks the input first: a curve whose fall went unnoticed would lack the texts that belong
    // to a fall, and the row would prove less than its name says.
    QCOMPARE(curve.Fall().has_value(), fallAt > 0);
    RateCurveWindow window(owner, curve, QStringLiteral("source.bin のコピー (12:00:00 開始)"));
    // The axis is chosen before the window is shown, so the first drawing already uses it.
    window.findChild<QComboBox*>(QStringLiteral("CurveAxis"))->setCurrentIndex(axis);
    window.Present();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (least) window.resize(window.minimumSize());
    // A resize goes through the window system and may take effect later, so the least size is
    // waited for before the texts are measured.
    QTRY_COMPARE(window.size(), least ? window.minimumSize() : window.size());
    const QStringList overlaps = CurveWindowOverlaps(window);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QStringLiteral("; "))));
    // Both units are among the picture's texts, besides the figures.
    QVERIFY(window.PlotTextBoxes().size() >= 4);
  }

  // The window names the copy it shows; a long name loses its middle, not its end.
  void namesTheCopyItShows() {
    QWidget owner;
    const measure::RateCurve curve = FallenCurve();
    // 250 letters are too wide for the label, which forces the shortening.
    const QString copy = QString(250, u'a') + QStringLiteral(".bin のコピー (12:00:00 開始)");
    RateCurveWindow window(owner, curve, copy);
    window.Present();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* label = window.findChild<QLabel*>(QStringLiteral("CurveCopy"));
    QVERIFY(label != nullptr);
    // Screen readers get the full name, though the visible text is shortened.
    QCOMPARE(AccessibleText(label, QAccessible::Name), copy);
    QVERIFY2(label->text().endsWith(QStringLiteral(".bin のコピー (12:00:00 開始)")) &&
                 label->text().contains(QStringLiteral("…")),
             qPrintable(label->text()));
    // Measured in the label's own font: the shortened text has to fit inside the label and not
    // merely be cut off at its edge.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
  }

  void escapeClosesIt() {
    QWidget owner;
    const measure::RateCurve curve = FallenCurve();
    RateCurveWindow window(owner, curve, QString());
    window.Present();
    // Keys and shortcuts are meant for the active window, so the test waits until this one is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
  }

  // A copy too short for a curve leaves the last one, and its name, in the window.
  void aShortCopyKeepsTheLastCurve() {
    FallingDevice device;
    measure::SystemClock clock;
    const std::unique_ptr<TFormMain> form = ShowMainWindow(device, clock);
    QVERIFY(form);
    const QString source = folder_.filePath(QStringLiteral("long.bin"));
    QVERIFY(WriteFile(source, QByteArray(kSize, 'x')));
    form->EditFrom->SetText(source);
    form->EditTo->SetText(folder_.filePath(QStringLiteral("copy.bin")));
    form->BtnCopy->click();
    QVERIFY(!form->Curve().Empty());
    // A copy of the points, so that they can be compared after the second copy has had its chance
    // to replace them.
    const std::vector<measure::CurvePoint> points = form->Curve().Points();
    form->ShowCurve();
    auto* label = form->CurveWindow()->findChild<QLabel*>(QStringLiteral("CurveCopy"));
    const QString named = label->text();
    QVERIFY2(named.startsWith(QStringLiteral("long.bin のコピー (")), qPrintable(named));

    // From here the device finishes at once, which leaves the second copy too short for a curve.
    device.Quicken();
    const QString shortSource = folder_.filePath(QStringLiteral("short.bin"));
    QVERIFY(WriteFile(shortSource, QByteArray(1000, 'y')));
    form->EditFrom->SetText(shortSource);
    form->BtnCopy->click();
    // Shows that the second copy did run. Without it, the unchanged curve below would prove
    // nothing.
    QCOMPARE(form->EditSize->text(), QStringLiteral("1000"));
    QCOMPARE(form->Curve().Points().size(), points.size());
    // The last point still has the first copy's bytes, not the 1000 of the short one.
    QCOMPARE(form->Curve().Points().back().bytes, points.back().bytes);
    QCOMPARE(label->text(), named);
    QVERIFY(form->CurveWindow()->Summary() != QString::fromUtf8(texts::kCurveNone));
  }

  void savesThePictureAndThePoints() {
    QWidget owner;
    const measure::RateCurve curve = FallenCurve();
    RateCurveWindow window(owner, curve, QStringLiteral("source.bin のコピー (12:00:00 開始)"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString picture = folder_.filePath(QStringLiteral("curve.png"));
    // What the name held is replaced whole.
    QVERIFY(WriteFile(picture, "older"));
    window.SavePicture(picture);
    const QImage image(picture);
    QVERIFY(!image.isNull());
    const auto* plot = window.findChild<QWidget*>(QStringLiteral("CurvePlot"));
    // The picture is saved in device pixels: at a ratio of 2, a plot of 400 × 200 gives an image
    // of 800 × 400.
    QCOMPARE(image.size(), plot->size() * plot->devicePixelRatio());
    // The curve's blue stands in the picture.
    bool curveDrawn = false;
    for (int y = 0; y < image.height() && !curveDrawn; ++y) {
      for (int x = 0; x < image.width() && !curveDrawn; ++x) {
        // Looks for the exact colour, so at least one pixel of the line has to be pure blue,
        // unmixed with the background. The search stops at the first one.
        curveDrawn = image.pixelColor(x, y) == QColor(0x1f, 0x5f, 0xbf);
      }
    }
    QVERIFY(curveDrawn);

    const QString points = folder_.filePath(QStringLiteral("curve.csv"));
    window.SavePoints(points);
    // Trimming removes a line end at the close of the file, which split would otherwise turn into
    // an extra empty line.
    const QList<QByteArray> lines = ReadFile(points).trimmed().split('\n');
    // One line for each point and one for the heading.
    QCOMPARE(lines.size(), qsizetype(curve.Points().size()) + 1);
    QCOMPARE(lines.front(), QByteArray("seconds,bytes,MB/s"));
    // The last point is the end of the copy: 6 s, 72'000'000 bytes and the 4 MB/s of the slow
    // part.
    QCOMPARE(lines.back(), QByteArray("6.000,72000000,4.000"));
  }

  void failedSaveTellsWhyAndLeavesNothing() {
    QWidget owner;
    const measure::RateCurve curve = FallenCurve();
    RateCurveWindow window(owner, curve, QStringLiteral("source.bin のコピー (12:00:00 開始)"));
    // The folder "missing" does not exist, so the file can't be created in it.
    const QString path = folder_.filePath(QStringLiteral("missing/curve.csv"));
    // The save is tried twice: here for the type of the exception, and below to read its message,
    // which has to name the path.
    QVERIFY_THROWS_EXCEPTION(measure::ESaveError, window.SavePoints(path));
    try {
      window.SavePoints(path);
    } catch (const measure::ESaveError& error) {
      QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral("ファイル ") + path),
               error.what());
    }
    // A failed save must not create the folder either.
    QVERIFY(!QFile::exists(folder_.filePath(QStringLiteral("missing"))));
  }

  void closingItDuringACopyLeavesTheCopyGoing() {
    FallingDevice device;
    measure::SystemClock clock;
    const std::unique_ptr<TFormMain> form = ShowMainWindow(device, clock);
    QVERIFY(form);
    form->ShowCurve();
    RateCurveWindow* window = form->CurveWindow();
    const QString source = folder_.filePath(QStringLiteral("source.bin"));
    QVERIFY(WriteFile(source, QByteArray(kSize, 'x')));
    form->EditFrom->SetText(source);
    form->EditTo->SetText(folder_.filePath(QStringLiteral("copy.bin")));
    // One second in, the copy still has about three to go. With the window as the timer's context,
    // the call is dropped if the window is destroyed first.
    QTimer::singleShot(1000, window, [window] { window->close(); });
    form->BtnCopy->click();
    // The pointer is still used after the close, so the test relies on closing to hide the window
    // and not delete it.
    QVERIFY(!window->isVisible());
    QVERIFY(form->isVisible());
    // The size in the box and the file at the destination show that the copy went on to its end.
    QCOMPARE(form->EditSize->text(), QString::number(kSize));
    QVERIFY(QFile::exists(folder_.filePath(QStringLiteral("copy.bin"))));
  }

 private:
  // One folder for all tests, removed with the test object. A later test may find the "source.bin"
  // and "copy.bin" of an earlier one and overwrites them.
  QTemporaryDir folder_;
};

// Returns 0 if all tests passed.
int RunCurveTest(int argc, char** argv) {
  CurveTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "curve_test.moc"
