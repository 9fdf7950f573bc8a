// The program's entry: what start-up creates in which order, what the end destroys, and the exit
// codes. Each case runs a whole program on an application object of its own.
#include <signal.h>
#include <unistd.h>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "measure/errors.h"
#include "shell/DM1.h"
#include "shell/Main.h"
#include "shell/lifetime/session_end.h"
#include "shell/program_resources.h"
#include "shell/startup.h"
#include "shell/vcl/application.h"
#include "shell/vcl/texts.h"
#include "support.h"

namespace {

using Steps = std::function<void(vcl::TApplication&)>;

// The application's own frame, once everything is gone.
struct Ending {
  std::vector<QString> destroyed;
  std::shared_ptr<ShownBox> box;
};

Ending* current = nullptr;

void NoteTheEndOf(QObject* component) {
  const QString name = component->objectName();
  QObject::connect(component, &QObject::destroyed, [name] { current->destroyed.push_back(name); });
}

// Start-up as the program does it, noting when each component ends.
void ProgramStartUp(vcl::TApplication& application) {
  CreateComponents(application);
  NoteTheEndOf(DataModule1);
  NoteTheEndOf(FormMain);
}

void StartUpAndClose(vcl::TApplication& application) {
  ProgramStartUp(application);
  QTimer::singleShot(0, FormMain, [] { FormMain->close(); });
}

// A termination signal to the idle program, or while a modal window is open over it: a picker,
// or the error box of a copy that could not start; a second one follows the first.
void SignalWhileIdle(int signal) {
  QTimer::singleShot(0, FormMain, [signal] { ::kill(::getpid(), signal); });
}
template <int Signal>
void StartUpAndSignal(vcl::TApplication& application) {
  ProgramStartUp(application);
  SignalWhileIdle(Signal);
}
void SignalOverThePicker(vcl::TApplication& application) {
  ProgramStartUp(application);
  AnswerNextModal([](QWidget*) { ::kill(::getpid(), SIGTERM); });
  QTimer::singleShot(0, FormMain, [] { FormMain->SpeedButton1->click(); });
}
void SignalOverTheErrorBox(vcl::TApplication& application) {
  ProgramStartUp(application);
  AnswerNextModal([](QWidget*) { ::kill(::getpid(), SIGTERM); });
  QTimer::singleShot(0, FormMain, [] { FormMain->BtnCopy->click(); });
}
void TwoSignals(vcl::TApplication& application) {
  ProgramStartUp(application);
  QTimer::singleShot(0, FormMain, [] {
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGINT);
  });
}

void FailBeforeAnyComponent(vcl::TApplication&) {
  current->box = AnswerNextErrorBox();
  throw measure::EConvertError("日付に変換できない値が渡されました");
}

void FailAfterTheMainWindow(vcl::TApplication& application) {
  ProgramStartUp(application);
  current->box = AnswerNextErrorBox();
  throw measure::EConvertError("日付に変換できない値が渡されました");
}

}  // namespace

Q_DECLARE_METATYPE(Steps)

class EntryTest : public QObject {
  Q_OBJECT

 public:
  EntryTest(int argc, char** argv) : argc_(argc), argv_(argv) {}

 private slots:
  void initTestCase() { LoadProgramResources(); }

  void run_data() {
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("destroyed");  // in this order
    const QStringList both = {QStringLiteral("FormMain"), QStringLiteral("DataModule1")};
    QTest::newRow("main window closed") << Steps(StartUpAndClose) << 0 << both;
    QTest::newRow("SIGTERM") << Steps(StartUpAndSignal<SIGTERM>) << 0 << both;
    QTest::newRow("SIGINT") << Steps(StartUpAndSignal<SIGINT>) << 0 << both;
    QTest::newRow("SIGHUP") << Steps(StartUpAndSignal<SIGHUP>) << 0 << both;
    QTest::newRow("SIGTERM over the picker") << Steps(SignalOverThePicker) << 0 << both;
    QTest::newRow("SIGTERM over the error box") << Steps(SignalOverTheErrorBox) << 0 << both;
    QTest::newRow("two signals") << Steps(TwoSignals) << 0 << both;
    QTest::newRow("error before any component")
        << Steps(FailBeforeAnyComponent) << 1 << QStringList();
    QTest::newRow("error after the main window") << Steps(FailAfterTheMainWindow) << 1 << both;
  }

  void run() {
    QFETCH(Steps, steps);
    QFETCH(int, exitCode);
    QFETCH(QStringList, destroyed);
    Ending ending;
    current = &ending;

    const int code = vcl::RunProgram(argc_, argv_, steps);

    current = nullptr;
    QCOMPARE(code, exitCode);
    QCOMPARE(QStringList(ending.destroyed.begin(), ending.destroyed.end()), destroyed);
    QVERIFY(DataModule1 == nullptr && FormMain == nullptr);
    if (exitCode == 0) {
      QVERIFY(ending.box == nullptr);
      return;
    }
    QVERIFY(ending.box != nullptr && ending.box->shown);
    QCOMPARE(ending.box->caption, QString::fromUtf8(vcl::texts::kFatalErrorCaption));
    QVERIFY2(ending.box->text.endsWith(QStringLiteral("日付に変換できない値が渡されました.")),
             qPrintable(ending.box->text));
  }

 private:
  int argc_;
  char** argv_;
};

int main(int argc, char** argv) {
  // As the program's entry does: the application objects' threads then leave the signals to the
  // main thread.
  lifetime::HoldSessionEndSignals();
  EntryTest test(argc, argv);
  return QTest::qExec(&test, argc, argv);
}

#include "entry_test.moc"
