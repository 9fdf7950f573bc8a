// A handler that throws, a thousand times over, through the real window: run under
// AddressSanitizer with leak detection on, nothing may leak, and every error box leaves the copy
// button raised, enabled and focused as before.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "shell/program_resources.h"
#include "shell/vcl/application.h"
#include "support.h"

class BoundaryLeakTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(folder_.isValid()); }

  void aThousandErrors_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("message");
    // Raised on the UI thread, before the copy.
    QTest::newRow("a source that cannot be opened") << "missing.bin"
                                                    << "copy.bin"
                                                    << "ファイル missing.bin は開けません.";
    // Raised on the worker thread and rethrown on the UI thread.
    QTest::newRow("a copy that fails") << "source.bin"
                                       << "no such folder/copy.bin"
                                       << "";
  }

  void aThousandErrors() {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, message);
    QVERIFY(WriteFile(folder_.filePath("source.bin"), QByteArray(4096, 'x')));
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    form->EditFrom->SetText(folder_.filePath(source));
    form->EditTo->SetText(folder_.filePath(destination));
    if (!message.isEmpty()) message.replace(source, folder_.filePath(source));

    for (int round = 0; round < 1000; ++round) {
      const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
      QTest::mouseClick(form->BtnCopy, Qt::LeftButton);
      QVERIFY2(box->shown, qPrintable(QString::number(round)));
      if (!message.isEmpty()) QCOMPARE(box->text, message);
      QVERIFY(!form->BtnCopy->isDown());
      QVERIFY(form->BtnCopy->isEnabled());
    }
  }

 private:
  QTemporaryDir folder_;
};

int main(int argc, char** argv) {
  LoadProgramResources();
  vcl::TApplication application(argc, argv);
  BoundaryLeakTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "boundary_leak_test.moc"
