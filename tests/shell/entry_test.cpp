// The program's entry: what start-up creates in which order, what the end destroys, and the exit
// codes. Each case runs a whole program on an application object of its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "measure/errors.h"
#include "measure/posix/posix_file_system.h"
#include "shell/DM1.h"
#include "shell/Main.h"
#include "shell/lifetime/session_end.h"
#include "shell/program_ending.h"
#include "shell/program_resources.h"
#include "shell/startup.h"
#include "shell/vcl/application.h"
#include "shell/vcl/control_texts.h"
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
  QObject::connect(component, &QObject::destroyed, component,
                   [name] { current->destroyed.push_back(name); });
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

// The signals the program handles itself, as bits of the masks /proc shows: bit n-1 stands for
// signal n.
std::uint64_t OwnSignals() {
  std::uint64_t bits = 0;
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGIO, SIGXFSZ, SIGRTMIN}) {
    bits |= std::uint64_t{1} << (signal - 1);
  }
  return bits;
}

// The blocked and the ignored signals of a process's status, of those the program handles.
struct Handling {
  std::uint64_t blocked = 0;
  std::uint64_t ignored = 0;
  bool operator==(const Handling&) const = default;
};
Handling HandlingIn(const std::string& status) {
  Handling handling;
  std::istringstream lines(status);
  for (std::string field, value; lines >> field >> value;) {
    if (field == "SigBlk:") handling.blocked = std::stoull(value, nullptr, 16) & OwnSignals();
    if (field == "SigIgn:") handling.ignored = std::stoull(value, nullptr, 16) & OwnSignals();
  }
  return handling;
}
std::string StatusOfThisProcess() {
  std::ifstream in("/proc/self/status");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// What this process began with, before the program took its signals.
Handling atStart;

// How a process is started, its standard output into the descriptor given.
using Start = std::function<pid_t(char* const argv[], int output)>;
pid_t SpawnHere(char* const argv[], int output) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  pid_t child = -1;
  const bool spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  return spawned ? child : -1;
}
pid_t SpawnFromANewThread(char* const argv[], int output) {
  pid_t child = -1;
  std::thread([&] { child = SpawnHere(argv, output); }).join();
  return child;
}
pid_t ForkAndExec(char* const argv[], int output) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output, STDOUT_FILENO);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  return child;
}

// The handling a process started so begins with, as it shows it.
Handling HandlingOfAProcessStarted(const Start& start) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  char cat[] = "/bin/cat";
  char status[] = "/proc/self/status";
  char* const argv[] = {cat, status, nullptr};
  const pid_t child = start(argv, ends[1]);
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(ends[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return HandlingIn(text);
}

}  // namespace

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Start)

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

  // Every process the program starts begins with the signals blocked and ignored that the
  // program began with, whichever thread starts it and however, also while a copy is open.
  void processesStartedBeginAsTheProgramDid_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<bool>("copying");
    QTest::newRow("posix_spawn") << Start(SpawnHere) << false;
    QTest::newRow("posix_spawn from a thread started now") << Start(SpawnFromANewThread) << false;
    QTest::newRow("fork and exec") << Start(ForkAndExec) << false;
    QTest::newRow("posix_spawn during a copy") << Start(SpawnHere) << true;
  }

  void processesStartedBeginAsTheProgramDid() {
    QFETCH(Start, start);
    QFETCH(bool, copying);
    const QTemporaryDir folder;
    const std::string from = folder.filePath(QStringLiteral("source.bin")).toStdString();
    std::ofstream(from) << "data";
    measure::PosixFileSystem port;
    std::unique_ptr<measure::Source> source;
    std::unique_ptr<measure::Destination> destination;
    if (copying) {
      source = port.OpenSource(from);
      destination =
          port.OpenDestination(folder.filePath(QStringLiteral("copy.bin")).toStdString(), *source);
      port.ReadySource(*source, *destination);
    }
    const Handling started = HandlingOfAProcessStarted(start);
    QCOMPARE(started.blocked, atStart.blocked);
    QCOMPARE(started.ignored, atStart.ignored);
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
  atStart = HandlingIn(StatusOfThisProcess());
  // As the program's entry does.
  lifetime::TakeSessionEndSignals();
  vcl::SetEndingPolicy(ProgramEnding());
  EntryTest test(argc, argv);
  return QTest::qExec(&test, argc, argv);
}

#include "entry_test.moc"
