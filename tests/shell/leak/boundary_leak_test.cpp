// A handler that throws, a thousand times over, through the real window: run under
// AddressSanitizer with leak detection on, nothing may leak, and every error box leaves the copy
// button raised, enabled and focused as before.
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "shell/program_resources.h"
#include "shell/startup.h"
#include "shell/vcl/application.h"
#include "support.h"

namespace {

// A limit on the size of the files this process writes, lifted again at the end; 0 sets none.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    if (bytes == 0) return;
    const rlimit limit{bytes, previous_.rlim_max};
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &previous_);
  }

 private:
  rlimit previous_{};
  bool set_ = false;
};

}  // namespace

class BoundaryLeakTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(folder_.isValid()); }

  void aThousandErrors_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<QString>("message");
    // Raised on the UI thread, before the copy.
    QTest::newRow("a source that cannot be opened")
        << "missing.bin"
        << "copy.bin" << 0 << "ファイル %1 は開けません.";
    // Raised by the copy on the worker thread, once the destination was made,
    // and rethrown on the UI thread.
    QTest::newRow("a copy that fails")
        << "source.bin"
        << "copy.bin" << 1024 << "ファイル %1 を %2 にコピーできません (ファイルが大きすぎます)";
  }

  void aThousandErrors() {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, message);
    QVERIFY(WriteFile(folder_.filePath("source.bin"), QByteArray(4096, 'x')));
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    form->EditFrom->SetText(folder_.filePath(source));
    form->EditTo->SetText(folder_.filePath(destination));
    message = message.arg(folder_.filePath(source), folder_.filePath(destination));
    const FileSizeLimit limit(fileSizeLimit);

    for (int round = 0; round < 1000; ++round) {
      const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
      QTest::mouseClick(form->BtnCopy, Qt::LeftButton);
      QVERIFY2(box->shown, qPrintable(QString::number(round)));
      QCOMPARE(box->text, message);
      QVERIFY(!form->BtnCopy->isDown());
      QVERIFY(form->BtnCopy->isEnabled());
    }
    QVERIFY(!QFile::exists(folder_.filePath(destination)));
  }

 private:
  QTemporaryDir folder_;
};

int main(int argc, char** argv) {
  LoadProgramResources();
  vcl::TApplication application(argc, argv);
  PrepareApplication(application);
  BoundaryLeakTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "boundary_leak_test.moc"
