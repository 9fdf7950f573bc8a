// The copy button through the window: a copy on real files fills the four boxes, each result in
// its own box; the button is disabled while the copy runs; a note below the buttons follows a
// copy whose figures are not the device's; a source that cannot be opened shows the error box and
// leaves the window as it was.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <string>

#include "copy_fakes.h"
#include "expected_texts.h"
#include "measure/copy_run.h"
#include "measure/elapsed_time.h"
#include "measure/file_system.h"
#include "shell/texts.h"
#include "shell/vcl/application.h"
#include "suites.h"
#include "support.h"

// QTest::addColumn and QFETCH pass column values through Qt's meta-type system. This registers
// EndStorage there for the rows of lineOfWhatBothEndsWere, and the macro has to stand at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(measure::EndStorage)

namespace {

using support::PassThroughFileSystem;
using support::ScriptedClock;

// The seed is fixed, so a given size gives the same bytes in every run and a failure can be
// repeated. The array starts uninitialised, but the loop writes each byte with a value from 0 to
// 255; size 0 gives an empty array.
QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(42);
  for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
  return bytes;
}

// The reading the scripted clock gives for the milliseconds after noon.
measure::ClockReading NoonPlus(int milliseconds) {
  // The hour stays at 12 and the minutes have no modulo, so the argument has to be below
  // 3'600'000. For example, 1234 becomes minute 0, second 1 and millisecond 234. The casts are
  // needed because braces refuse a narrowing from int.
  return {2026,
          12,
          16,
          12,
          static_cast<std::uint16_t>(milliseconds / 60'000),
          static_cast<std::uint16_t>(milliseconds / 1000 % 60),
          static_cast<std::uint16_t>(milliseconds % 1000)};
}

// The order of the boxes is the order of the "results" column in resultsGoToTheirBoxes_data, so
// the two have to change together.
QStringList ResultTexts(const TFormMain& form) {
  return {form.EditSize->text(), form.EditResult->text(), form.EditSpeed->text(),
          form.EditSpeedBit->text()};
}

// What a window manager's frame (openbox's, of 1 pixel and a caption) leaves of the window's
// outer 362 × 261 pixels: a note cut off by the frame would not say what it says.
constexpr QRect kFramedClientArea{0, 0, 360, 236};

// For copies timed by a real clock, where just the form of the text can be known. Two or three
// last digits are allowed because the milliseconds are not padded to three: 99 ms is expected as
// 00:00:00.99 and 104 ms as 00:00:00.104.
const QRegularExpression kTimeText(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{2,3}$"));

}  // namespace

// Each test builds a new main window, types both paths, clicks BtnCopy and then reads the boxes,
// the form's State() and the file on disk. The checks can follow the click directly because the
// click returns only when the copy, or its error box, is over. A slot ending in _data fills the
// table for the slot of the same name, which runs once per row with init and cleanup around it.
// The temporary folder is shared by all rows, so each test writes its own source first.
class CopyTest : public QObject {
  Q_OBJECT

 private slots:
  // The working folder becomes the temporary one, so bare names such as "source.bin" or
  // "missing.bin" in the boxes lead there. The old folder is noted before the change, since
  // cleanup has to go back to it.
  void init() {
    QVERIFY(folder_.isValid());
    previousFolder_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_.path()));
  }

  // The working folder belongs to the whole process. Without this step, code that runs later would
  // stand in a folder that is deleted together with the CopyTest object.
  void cleanup() { QDir::setCurrent(previousFolder_); }

  void copyFillsTheBoxes_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::newRow("plain names") << "source.bin"
                                 << "copy.bin";
    // Names outside ASCII have to survive the way from the box to the file and back out of
    // State(), whose paths are read as UTF-8.
    QTest::newRow("spaces and Japanese") << "元 ファイル.dat"
                                         << "コピー 先";
    // Spaces at the ends belong to the file's name, so a path trimmed on the way would fail both
    // the copy and the State() checks.
    QTest::newRow("spaces at both ends") << "  source  "
                                         << " copy ";
  }

  // No file system or clock is handed to ShowMainWindow here, so the length of the copy can't be
  // predicted. The size is checked exactly, but the time just by its form.
  void copyFillsTheBoxes() {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    const QByteArray bytes = RandomBytes(1 << 20);
    QVERIFY(WriteFile(folder_.filePath(source), bytes));
    // The destination already holds a shorter file. The later comparison with the source's bytes
    // fails if the copy refuses to replace it or leaves any of it behind.
    QVERIFY(WriteFile(folder_.filePath(destination), "an older copy"));
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    form->EditFrom->SetText(source);
    form->EditTo->SetText(destination);
    // Set up before the click, because an error box would otherwise hold the click and the test
    // would hang. No box is expected here; if one comes, its text becomes the failure message.
    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QVERIFY2(!box->shown, qPrintable(box->text));
    QCOMPARE(ReadFile(folder_.filePath(destination)), bytes);
    // 1 << 20 bytes, written as plain digits without separators.
    QCOMPARE(form->EditSize->text(), QStringLiteral("1048576"));
    QVERIFY2(kTimeText.match(form->EditResult->text()).hasMatch(),
             qPrintable(form->EditResult->text()));
    QCOMPARE(QString::fromStdString(form->State().FromPath), source);
    QCOMPARE(QString::fromStdString(form->State().ToPath), destination);
    QCOMPARE(form->State().SourceSize, 1 << 20);
    // Equality is allowed, since a quick copy can start and end within one reading of the clock.
    QVERIFY(form->State().EndTime >= form->State().StartTime);
    QVERIFY(form->BtnCopy->isEnabled());
  }

  // The speeds are bytes / seconds / 1e6, and eight times that for bits. 1'000'000 bytes in 0.104
  // s give 9.615384615384615…; the expected text keeps 15 significant digits and cuts the rest, so
  // it ends in 61 where rounding would give 62.
  void resultsGoToTheirBoxes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QStringList>("results");  // EditSize, EditResult, EditSpeed, EditSpeedBit
    const QString fast = QString::fromUtf8(measure::kFastText);
    QTest::newRow("1 MB in 104 ms")
        << 1'000'000 << 104
        << QStringList{"1000000", "00:00:00.104", "9.61538461538461", "76.9230769230769"};
    // 100 ms and 99 ms stand on the two sides of a limit: at 100 ms the boxes show figures, at 99
    // ms both speed boxes show kFastText instead.
    QTest::newRow("1 MB in a tenth of a second")
        << 1'000'000 << 100 << QStringList{"1000000", "00:00:00.100", "10", "80"};
    QTest::newRow("1 MB in 99 ms")
        << 1'000'000 << 99 << QStringList{"1000000", "00:00:00.99", fast, fast};
    // 123 bytes in 0.1 s are 1230 bytes per second, so 0.00123 MB and 0.00984 Mbit. Small figures
    // are written out in full, without an exponent.
    QTest::newRow("123 bytes in 100 ms")
        << 123 << 100 << QStringList{"123", "00:00:00.100", "0.00123", "0.00984"};
    // With no bytes the speed is a plain 0, as the time is above the limit for kFastText.
    QTest::newRow("empty in 1.234 s") << 0 << 1234 << QStringList{"0", "00:00:01.234", "0", "0"};
  }

  // The scripted clock makes the elapsed time exact while the files are still really copied, so
  // both the figures and the bytes can be compared whole.
  void resultsGoToTheirBoxes() {
    QFETCH(int, size);
    QFETCH(int, milliseconds);
    QFETCH(QStringList, results);
    const QByteArray bytes = RandomBytes(size);
    QVERIFY(WriteFile(folder_.filePath("source"), bytes));
    // The file system and the clock are declared before the form, so they are destroyed after it.
    // The form goes on using them after ShowMainWindow has returned.
    PassThroughFileSystem files;
    // The creation event's two readings, then the copy's start and end.
    ScriptedClock clock({0, 0, 0, milliseconds});
    const std::unique_ptr<TFormMain> form = ShowMainWindow(files, clock);
    QVERIFY(form);
    form->EditFrom->SetText(folder_.filePath("source"));
    form->EditTo->SetText(folder_.filePath("copy"));

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QCOMPARE(ReadFile(folder_.filePath("copy")), bytes);
    QCOMPARE(ResultTexts(*form), results);
    // Each box shows its new text from the first character.
    for (const QLineEdit* box :
         {form->EditSize, form->EditResult, form->EditSpeed, form->EditSpeedBit}) {
      QCOMPARE(box->cursorPosition(), 0);
    }
    QCOMPARE(form->State().SourceSize, size);
    // The start is the script's third reading and the end its fourth. If creating the window took
    // a different number of readings, both stamps would shift and the script would have to change
    // with them.
    QCOMPARE(form->State().StartTime, measure::StampOf(NoonPlus(0)));
    QCOMPARE(form->State().EndTime, measure::StampOf(NoonPlus(milliseconds)));
  }

  void copyButtonDisabledWhileTheCopyRuns() {
    QVERIFY(WriteFile(folder_.filePath("source"), RandomBytes(4096)));
    QList<bool> enabledDuringCopy;
    // The callback has to exist before the form does, so it holds this pointer by reference and
    // the pointer starts null. It is set before the click, and CopyFile is the one call that reads
    // it.
    const vcl::TBitBtn* button = nullptr;
    PassThroughFileSystem files([&](const std::string& call) {
      if (call == "CopyFile") enabledDuringCopy.append(button->isEnabled());
    });
    ScriptedClock clock({0, 250});
    const std::unique_ptr<TFormMain> form = ShowMainWindow(files, clock);
    QVERIFY(form);
    button = form->BtnCopy;
    form->EditFrom->SetText(folder_.filePath("source"));
    form->EditTo->SetText(folder_.filePath("copy"));

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    // One entry proves two things: the callback ran exactly once, and the button was disabled at
    // that moment. An empty list would fail as well.
    QCOMPARE(enabledDuringCopy, QList<bool>{false});
    QVERIFY(form->BtnCopy->isEnabled());
    // The button is enabled again but does not hold the focus; nothing does. afterACopy starts
    // from this state.
    QCOMPARE(FocusedName(*form), QString());
  }

  // A second copy with the same figures writes each box the text it holds.
  void rewritingTheSameResultsChangesNothing() {
    // The test relies on the clock giving both copies the same span of time, so that all four
    // texts come out equal.
    QVERIFY(WriteFile(folder_.filePath("source"), RandomBytes(1'000'000)));
    PassThroughFileSystem files;
    ScriptedClock clock({0, 104});
    const std::unique_ptr<TFormMain> form = ShowMainWindow(files, clock);
    QVERIFY(form);
    form->EditFrom->SetText(folder_.filePath("source"));
    form->EditTo->SetText(folder_.filePath("copy"));
    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);
    const QStringList first = ResultTexts(*form);
    // QLineEdit::setText clears the selection and moves the cursor even if the text is the same.
    // The selection and the cursor set here therefore show a rewrite that textChanged alone might
    // not report.
    form->EditSpeed->setSelection(2, 4);
    form->EditSize->setCursorPosition(3);
    QSignalSpy speedWritten(form->EditSpeed, &QLineEdit::textChanged);
    QSignalSpy sizeWritten(form->EditSize, &QLineEdit::textChanged);

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QCOMPARE(ResultTexts(*form), first);
    QCOMPARE(speedWritten.count(), 0);
    QCOMPARE(sizeWritten.count(), 0);
    QCOMPARE(form->EditSpeed->selectionStart(), 2);
    QCOMPARE(form->EditSpeed->selectionLength(), 4);
    QCOMPARE(form->EditSize->cursorPosition(), 3);
  }

  // The third row has an empty note, which noteOnTheFigures takes to mean that no label may exist
  // at all.
  void noteOnTheFigures_data() {
    QTest::addColumn<measure::SourceLayout>("layout");
    QTest::addColumn<QString>("note");  // "" for none
    QTest::newRow("unallocated") << measure::SourceLayout::Unallocated
                                 << QString::fromUtf8(support::kUnallocatedNote);
    QTest::newRow("compressed") << measure::SourceLayout::Compressed
                                << QString::fromUtf8(support::kCompressedNote);
    QTest::newRow("written") << measure::SourceLayout::Written << QString();
  }

  // After the copy of a source its device does not hold as it reads, a note stands in the strip
  // below the buttons where the progress stood, whole, and screen readers read it. It is gone
  // while the next copy runs and comes back with that copy's figures. After an ordinary source's
  // copy the window has nothing it did not have before.
  void noteOnTheFigures() {
    QFETCH(measure::SourceLayout, layout);
    QFETCH(QString, note);
    QVERIFY(WriteFile(folder_.filePath("source"), RandomBytes(4096)));
    // Null until the form exists, as the callback is built first; it is set before the first
    // click.
    const TFormMain* shown = nullptr;
    QList<qsizetype> notesDuringCopy;
    support::LaidOutFileSystem files(layout, [&](const std::string& call) {
      if (call == "CopyFile") {
        notesDuringCopy.append(shown->findChildren<QLabel*>(QStringLiteral("ResultNote")).size());
      }
    });
    ScriptedClock clock({0, 250});
    const std::unique_ptr<TFormMain> form = ShowMainWindow(files, clock);
    QVERIFY(form);
    shown = form.get();
    // Counted over the whole object tree before any copy, so that even a hidden label left behind
    // by an ordinary copy would show.
    const qsizetype idleChildren = form->findChildren<QObject*>().size();
    form->EditFrom->SetText(folder_.filePath("source"));
    form->EditTo->SetText(folder_.filePath("copy"));

    // The first pass starts without a note. The second starts with the first one's note in place,
    // and so tests that it is taken away before CopyFile runs.
    for (int copy = 1; copy <= 2; ++copy) {
      QTest::mouseClick(form->BtnCopy, Qt::LeftButton);
      // One zero per copy so far: {0} after the first pass, {0, 0} after the second.
      QCOMPARE(notesDuringCopy, QList<qsizetype>(copy, 0));
      // Looked up again in each pass, since the label of the pass before is gone by then.
      auto* shownNote = form->findChild<QLabel*>(QStringLiteral("ResultNote"));
      if (note.isEmpty()) {
        QCOMPARE(form->findChildren<QObject*>().size(), idleChildren);
        // Goes on to the second copy, so that an ordinary source is checked twice too.
        continue;
      }
      QVERIFY(shownNote);
      QVERIFY(shownNote->isVisible());
      QCOMPARE(shownNote->text(), note);
      QVERIFY(shownNote->y() > form->BtnCopy->geometry().bottom());
      // QRect counts its edges in, so the label may reach x 359 and y 235 at most.
      QVERIFY(kFramedClientArea.contains(shownNote->geometry()));
      QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(shownNote);
      QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("転送速度についての注意"));
      QCOMPARE(spoken->text(QAccessible::Description), note);
    }
  }

  // The rows show how the ends are worded. The internal disk is named with its cache, external
  // storage with its device and a share with its server. Names longer than seven characters are
  // cut to seven and an ellipsis: "squashfuse" becomes "squashf…", while "nvme0n1" has just seven
  // and stays whole. The spoken text keeps the full names and adds the file system types.
  void lineOfWhatBothEndsWere_data() {
    using measure::EndStorage;
    QTest::addColumn<EndStorage>("from");
    QTest::addColumn<EndStorage>("to");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("spoken");
    const EndStorage disk{EndStorage::Internal, "nvme0n1", "ext4"};
    const EndStorage stick{EndStorage::External, "sdb", "vfat"};
    QTest::newRow("onto a stick")
        << disk << stick << QStringLiteral("nvme0n1 のキャッシュ → sdb のデバイス")
        << QStringLiteral(
               "コピー元は内蔵ディスク nvme0n1 (ext4) で、ページキャッシュにあればキャッシュから"
               "読んでいます。コピー先は外部ストレージ sdb (vfat) で、デバイスまで書き込んで"
               "います");
    QTest::newRow("off a stick onto a share")
        << stick << EndStorage{EndStorage::Network, "server:/export", "nfs4"}
        << QStringLiteral("sdb のデバイス → server:… のサーバー")
        << QStringLiteral(
               "コピー元は外部ストレージ sdb (vfat) で、デバイスから読んでいます。コピー先は"
               "ネットワーク共有 server:/export (nfs4) で、サーバーと回線への書き込みです");
    QTest::newRow("off a layer that cannot be followed")
        << EndStorage{EndStorage::NotFollowed, "squashfuse", "fuse.squashfuse"} << disk
        << QStringLiteral("squashf… の下 → nvme0n1 のキャッシュ")
        << QStringLiteral(
               "コピー元はたどれない squashfuse (fuse.squashfuse) の上にあり、下にあるものから"
               "読んでいます。捨てられないキャッシュが残っていることがあります。コピー先は"
               "内蔵ディスク nvme0n1 (ext4) で、ページキャッシュへの書き込みです");
  }

  // After each copy the strip below the buttons says what both ends were, short, and screen
  // readers hear it whole, the names and types uncut.
  void lineOfWhatBothEndsWere() {
    QFETCH(measure::EndStorage, from);
    QFETCH(measure::EndStorage, to);
    QFETCH(QString, line);
    QFETCH(QString, spoken);
    QVERIFY(WriteFile(folder_.filePath("source"), RandomBytes(4096)));
    // A Written layout gives no label by itself, as noteOnTheFigures shows, so the label found
    // below comes from the ends set here.
    support::LaidOutFileSystem files(measure::SourceLayout::Written);
    files.SetEnds(from, to);
    ScriptedClock clock({0, 250});
    const std::unique_ptr<TFormMain> form = ShowMainWindow(files, clock);
    QVERIFY(form);
    form->EditFrom->SetText(folder_.filePath("source"));
    form->EditTo->SetText(folder_.filePath("copy"));
    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);
    auto* shown = form->findChild<QLabel*>(QStringLiteral("ResultNote"));
    QVERIFY(shown);
    QCOMPARE(shown->text(), line);
    QVERIFY(kFramedClientArea.contains(shown->geometry()));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(shown);
    QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("転送速度についての注意"));
    // Unlike the notes on the layout, the description differs from the visible text: it is the
    // long form.
    QCOMPARE(reader->text(QAccessible::Description), spoken);
  }

  void afterACopy_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Enter presses nothing") << int(Qt::Key_Return) << false << "";
    QTest::newRow("C closes") << int(Qt::Key_C) << true << "";
    QTest::newRow("Tab goes to the source box") << int(Qt::Key_Tab) << false << "EditFrom";
  }

  // After the copy no widget holds the focus, so the key goes to the window itself. The test
  // checks what the window then does with it.
  void afterACopy() {
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(QString, focus);
    QVERIFY(WriteFile(folder_.filePath("a"), "some bytes"));
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    form->EditFrom->SetText(folder_.filePath("a"));
    form->EditTo->SetText(folder_.filePath("b"));
    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);
    QCOMPARE(FocusedName(*form), QString());

    // Created after the first click, so it counts just what the key sets off.
    QSignalSpy copies(form->BtnCopy, &QAbstractButton::clicked);
    QTest::keyClick(form.get(), static_cast<Qt::Key>(key));
    if (closes) {
      // The window may close only after keyClick has returned, so this waits. The focus column is
      // not looked at for this row.
      QTRY_VERIFY(!form->isVisible());
      return;
    }
    QVERIFY(NoClickUnderWay(*form));
    QVERIFY(form->isVisible());
    QCOMPARE(copies.count(), 0);
    QCOMPARE(FocusedName(*form), focus);
    // Reaching the box with Tab selects its whole text, so typing replaces the old path.
    if (!focus.isEmpty()) QCOMPARE(form->EditFrom->selectedText(), form->EditFrom->text());
  }

  // A null source leaves the box as it is, and an empty one clears it. The hint text is then
  // treated as a file name like any other, and the empty name leaves two spaces in a row in the
  // message.
  void sourceThatCannotBeOpened_data() {
    QTest::addColumn<QString>("source");  // null: the hint text stays in the box
    QTest::addColumn<QString>("text");
    QTest::newRow("the hint text")
        << QString()
        << QStringLiteral("ファイル %1 は開けません.").arg(QString::fromUtf8(texts::kEditFromHint));
    QTest::newRow("an empty box") << ""
                                  << "ファイル  は開けません.";
    QTest::newRow("a missing file") << "missing.bin"
                                    << "ファイル missing.bin は開けません.";
    QTest::newRow("a folder") << "."
                              << "ファイル . は開けません.";
  }

  void sourceThatCannotBeOpened() {
    QFETCH(QString, source);
    QFETCH(QString, text);
    // The destination exists beforehand, so the last checks can show that a failed source neither
    // empties nor replaces it.
    QVERIFY(WriteFile(folder_.filePath("kept.bin"), "untouched"));
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    if (!source.isNull()) form->EditFrom->SetText(source);
    form->EditTo->SetText(QStringLiteral("kept.bin"));
    const QStringList results = {form->EditSize->text(), form->EditResult->text(),
                                 form->EditSpeed->text(), form->EditSpeedBit->text()};

    // Has to be set up before the click: the box is answered while the click is still being
    // handled.
    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QVERIFY(box->shown);
    QCOMPARE(box->caption, vcl::Application()->Title());
    QCOMPARE(box->text, text);
    // The window system may hand the activation back a little after the box has closed, hence the
    // wait.
    QTRY_COMPARE(QApplication::activeWindow(), form.get());
    // After an error the focus is on the button, whereas after a finished copy nothing has it.
    QCOMPARE(FocusedName(*form), QStringLiteral("BtnCopy"));
    QVERIFY(form->BtnCopy->isEnabled());
    QCOMPARE(QStringList({form->EditSize->text(), form->EditResult->text(), form->EditSpeed->text(),
                          form->EditSpeedBit->text()}),
             results);
    QCOMPARE(ReadFile(folder_.filePath("kept.bin")), QByteArray("untouched"));
    // The path is recorded in State() even when the source can't be opened. For the first row that
    // is the hint text.
    QCOMPARE(QString::fromStdString(form->State().FromPath), form->EditFrom->text());
  }

 private:
  // Made once with the test object and removed with it, so files from earlier rows are still there
  // in later ones.
  QTemporaryDir folder_;
  QString previousFolder_;
};

// qExec returns 0 if all tests passed. The test object is local, so its temporary folder is
// removed before the function returns.
int RunCopyTest(int argc, char** argv) {
  CopyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "copy_test.moc"
