// The copy button through the window: a copy on real files fills the four boxes, a source that
// cannot be opened shows the error box and leaves the window as it was.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "measure/copy_run.h"
#include "shell/texts.h"
#include "shell/vcl/application.h"
#include "suites.h"
#include "support.h"

namespace {

QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(42);
  for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
  return bytes;
}

const QRegularExpression kTimeText(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{2,3}$"));
const QRegularExpression kThroughputText(QStringLiteral("^\\d+(\\.\\d+)?(E[+-]\\d+)?$"));

}  // namespace

class CopyTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(folder_.isValid());
    previousFolder_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_.path()));
  }

  void cleanup() { QDir::setCurrent(previousFolder_); }

  void copyFillsTheBoxes_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::newRow("plain names") << "source.bin"
                                 << "copy.bin";
    QTest::newRow("spaces and Japanese") << "元 ファイル.dat"
                                         << "コピー 先";
  }

  void copyFillsTheBoxes() {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    const QString from = folder_.filePath(source);
    const QString to = folder_.filePath(destination);
    const QByteArray bytes = RandomBytes(1 << 20);
    QVERIFY(WriteFile(from, bytes));
    QVERIFY(WriteFile(to, "an older copy"));
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    form->EditFrom->SetText(from);
    form->EditTo->SetText(to);

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QCOMPARE(ReadFile(to), bytes);
    QCOMPARE(form->EditSize->text(), QStringLiteral("1048576"));
    QVERIFY2(kTimeText.match(form->EditResult->text()).hasMatch(),
             qPrintable(form->EditResult->text()));
    const QString fast = QString::fromUtf8(measure::kFastText);
    if (form->EditSpeed->text() == fast) {
      QCOMPARE(form->EditSpeedBit->text(), fast);
    } else {
      QVERIFY(kThroughputText.match(form->EditSpeed->text()).hasMatch());
      QVERIFY(kThroughputText.match(form->EditSpeedBit->text()).hasMatch());
    }
    QCOMPARE(QString::fromStdString(form->State().FromPath), from);
    QCOMPARE(QString::fromStdString(form->State().ToPath), to);
    QCOMPARE(form->State().SourceSize, 1 << 20);
    QVERIFY(form->State().EndTime >= form->State().StartTime);
    QVERIFY(form->BtnCopy->isEnabled());
  }

  void afterACopy_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Enter presses nothing") << int(Qt::Key_Return) << false << "";
    QTest::newRow("C closes") << int(Qt::Key_C) << true << "";
    QTest::newRow("Tab goes to the source box") << int(Qt::Key_Tab) << false << "EditFrom";
  }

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

    QSignalSpy copies(form->BtnCopy, &QAbstractButton::clicked);
    QTest::keyClick(form.get(), static_cast<Qt::Key>(key));
    if (closes) {
      QTRY_VERIFY(!form->isVisible());
      return;
    }
    QTest::qWait(150);
    QVERIFY(form->isVisible());
    QCOMPARE(copies.count(), 0);
    QCOMPARE(FocusedName(*form), focus);
    if (!focus.isEmpty()) QCOMPARE(form->EditFrom->selectedText(), form->EditFrom->text());
  }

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
    QVERIFY(WriteFile(folder_.filePath("kept.bin"), "untouched"));
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    if (!source.isNull()) form->EditFrom->SetText(source);
    form->EditTo->SetText(QStringLiteral("kept.bin"));
    const QStringList results = {form->EditSize->text(), form->EditResult->text(),
                                 form->EditSpeed->text(), form->EditSpeedBit->text()};

    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QVERIFY(box->shown);
    QCOMPARE(box->caption, vcl::Application()->Title());
    QCOMPARE(box->text, text);
    QTRY_COMPARE(QApplication::activeWindow(), form.get());
    QCOMPARE(FocusedName(*form), QStringLiteral("BtnCopy"));
    QVERIFY(form->BtnCopy->isEnabled());
    QCOMPARE(QStringList({form->EditSize->text(), form->EditResult->text(), form->EditSpeed->text(),
                          form->EditSpeedBit->text()}),
             results);
    QCOMPARE(ReadFile(folder_.filePath("kept.bin")), QByteArray("untouched"));
    QCOMPARE(QString::fromStdString(form->State().FromPath), form->EditFrom->text());
  }

 private:
  QTemporaryDir folder_;
  QString previousFolder_;
};

int RunCopyTest(int argc, char** argv) {
  CopyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "copy_test.moc"
