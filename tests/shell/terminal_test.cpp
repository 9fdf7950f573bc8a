// The terminal's side of start-up: the language of its texts, the answers to the command line,
// and which display the window opens on.
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "shell/build_info.h"
#include "shell/display.h"
#include "shell/terminal.h"
#include "suites.h"

namespace {

// Display servers that answer or not as a test row says, noting whom it was asked about.
class FakeProbe final : public DisplayProbe {
 public:
  // Both answers are fixed for the life of the probe, so a test row decides them before the choice
  // is made.
  FakeProbe(bool x11, bool wayland) : x11_(x11), wayland_(wayland) {}

  // The question is noted before the answer is given, so the list holds refused probes too, in the
  // order they were made.
  bool X11Answers(const std::string& display) override {
    asked.push_back("x11 " + display);
    return x11_;
  }
  bool WaylandAnswers(const std::string& display, const std::string& runtimeDir) override {
    // Joins directory and name into one entry: "/run/user/1000" and "wayland-0" are noted as
    // "wayland /run/user/1000/wayland-0", the form the rows of display_data() expect.
    asked.push_back("wayland " + runtimeDir + "/" + display);
    return wayland_;
  }

  std::vector<std::string> asked;

 private:
  bool x11_;
  bool wayland_;
};

QByteArray Utf8(const std::string& text) { return QByteArray::fromStdString(text); }

// The complete answer to --version with its line end, built from the program's own version
// constant so that a new version needs no change in the rows.
QString Version() { return QStringLiteral("luminaka %1\n").arg(QLatin1String(kProgramVersion)); }

}  // namespace

// Lets a test table hold the two enumerations in its columns. The declarations stand outside the
// unnamed namespace and before the first addColumn() that uses them.
Q_DECLARE_METATYPE(TerminalLanguage)
Q_DECLARE_METATYPE(DisplayChoice)

class TerminalTest : public QObject {
  Q_OBJECT

 private slots:
  // The columns tell an unset variable from an empty one: QByteArray() is null and stands for
  // unset, QByteArray("") is set but empty. language() turns only the first into a null pointer.
  void language_data() {
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<TerminalLanguage>("language");
    const auto ja = TerminalLanguage::Japanese;
    const auto en = TerminalLanguage::English;
    QTest::newRow("LANG Japanese")
        << QByteArray() << QByteArray() << QByteArray("ja_JP.UTF-8") << ja;
    QTest::newRow("bare ja") << QByteArray() << QByteArray() << QByteArray("ja") << ja;
    QTest::newRow("LANG English") << QByteArray() << QByteArray() << QByteArray("en_GB.UTF-8")
                                  << en;
    // LC_ALL decides although LANG names Japanese.
    QTest::newRow("C") << QByteArray("C.UTF-8") << QByteArray() << QByteArray("ja_JP.UTF-8") << en;
    QTest::newRow("LC_MESSAGES over LANG")
        << QByteArray() << QByteArray("ja_JP.UTF-8") << QByteArray("de_DE.UTF-8") << ja;
    QTest::newRow("LC_ALL over both")
        << QByteArray("de_DE.UTF-8") << QByteArray("ja_JP.UTF-8") << QByteArray("ja_JP") << en;
    // The empty value must not end the search, so LANG decides here. Its other encoding, eucJP,
    // does not change the language.
    QTest::newRow("empty LC_ALL counts as unset")
        << QByteArray("") << QByteArray() << QByteArray("ja_JP.eucJP") << ja;
    // "jam" shares its first two letters with "ja", so comparing just those two would wrongly give
    // Japanese.
    QTest::newRow("a language that only starts with ja")
        << QByteArray() << QByteArray() << QByteArray("jam_JM.UTF-8") << en;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << en;
  }

  void language() {
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(TerminalLanguage, language);
    // constData() of a null array points to an empty string, not to null, so the unset case needs
    // its own branch. The pointers stay valid through the call because the fetched arrays live
    // until the end of the test.
    const auto value = [](const QByteArray& text) {
      return text.isNull() ? nullptr : text.constData();
    };
    QCOMPARE(TerminalLanguageOf(value(lcAll), value(lcMessages), value(lang)), language);
  }

  // The arguments stand without the program's name, so the first row is an empty list.
  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TerminalLanguage>("language");
    QTest::addColumn<QString>("answerStart");  // "": no answer, the window opens
    const auto ja = TerminalLanguage::Japanese;
    const auto en = TerminalLanguage::English;
    QTest::newRow("none") << QStringList() << en << "";
    QTest::newRow("help") << QStringList{"--help"} << en
                          << "Usage: luminaka [--help | --version | --explain PATH...]";
    QTest::newRow("help in Japanese")
        << QStringList{"--help"} << ja
        << "使い方: luminaka [--help | --version | --explain パス...]";
    QTest::newRow("version") << QStringList{"--version"} << ja << Version();
    // The position in the command line counts: --version stands before --help and wins, and the
    // plain file name ahead of both does not stop the search.
    QTest::newRow("the first of the two decides")
        << QStringList{"file", "--version", "--help"} << en << Version();
    QTest::newRow("other arguments are ignored")
        << QStringList{"-h", "-v", "--helpme", "a.bin", "b.bin"} << en << "";
    QTest::newRow("no abbreviations") << QStringList{"--hel", "--vers"} << en << "";
  }

  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(TerminalLanguage, language);
    QFETCH(QString, answerStart);
    std::vector<std::string> argv;
    for (const QString& argument : arguments) argv.push_back(argument.toStdString());
    const std::optional<std::string> answer = CommandLineAnswer(argv, language);
    // An empty expected start means that there must be no answer at all, not an empty one. Such
    // rows end at the return below, before the answer is read.
    QCOMPARE(answer.has_value(), !answerStart.isEmpty());
    if (!answer) return;
    // Only the start is compared, so a row for the help needs its usage line and not the whole
    // text.
    QVERIFY2(Utf8(*answer).startsWith(answerStart.toUtf8()), answer->c_str());
    QVERIFY(answer->ends_with('\n'));
  }

  void helpNamesTheOptionsAndTheManual_data() {
    QTest::addColumn<TerminalLanguage>("language");
    QTest::newRow("English") << TerminalLanguage::English;
    QTest::newRow("Japanese") << TerminalLanguage::Japanese;
  }

  void helpNamesTheOptionsAndTheManual() {
    QFETCH(TerminalLanguage, language);
    const QByteArray help = Utf8(*CommandLineAnswer({"--help"}, language));
    // The line break and two spaces before an option demand a line of its own in the list. The
    // usage line names the options as well, so searching for the bare words would pass even
    // without that list.
    for (const char* word : {"\n  --help ", "\n  --version ", "\n  --explain ", "luminaka(1)"}) {
      QVERIFY2(help.contains(word), word);
    }
    const QByteArray line = Utf8(NoDisplayText(language));
    // The message is a single line and carries no line end of its own, unlike the answers to the
    // command line.
    QVERIFY(!line.isEmpty() && !line.contains('\n'));
    QVERIFY(line.startsWith("luminaka: "));
  }

  void display_data() {
    QTest::addColumn<QString>("qtPlatform");
    QTest::addColumn<QString>("x11");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("x11Answers");
    QTest::addColumn<bool>("waylandAnswers");
    QTest::addColumn<DisplayChoice>("choice");
    // The exact questions in their order, so a row fails as well when the right display is chosen
    // after a needless probe.
    QTest::addColumn<QStringList>("asked");
    using C = DisplayChoice;
    // Both servers would answer here; the empty list shows that the user's platform is taken
    // before any probe.
    QTest::newRow("the user's platform, asked nothing")
        << "wayland"
        << ":0"
        << "wayland-0" << true << true << C::UsersPlatform << QStringList();
    // Wayland would answer too, but the first server that answers ends the search, so it is never
    // asked.
    QTest::newRow("both: X11 through XWayland")
        << ""
        << ":0"
        << "wayland-0" << true << true << C::X11 << QStringList{"x11 :0"};
    QTest::newRow("X11 only") << ""
                              << ":0"
                              << "" << true << false << C::X11 << QStringList{"x11 :0"};
    QTest::newRow("Wayland only") << ""
                                  << ""
                                  << "wayland-0" << false << true << C::Wayland
                                  << QStringList{"wayland /run/user/1000/wayland-0"};
    // A display that is named but does not answer is passed over, and the search goes on to the
    // next.
    QTest::newRow("X server gone, Wayland there")
        << ""
        << ":9"
        << "wayland-0" << false << true << C::Wayland
        << QStringList{"x11 :9", "wayland /run/user/1000/wayland-0"};
    // Both probes would say yes, yet with no display named neither may be asked.
    QTest::newRow("neither set") << ""
                                 << ""
                                 << "" << true << true << C::None << QStringList();
    QTest::newRow("neither answers") << ""
                                     << ":9"
                                     << "wayland-9" << false << false << C::None
                                     << QStringList{"x11 :9", "wayland /run/user/1000/wayland-9"};
  }

  void display() {
    QFETCH(QString, qtPlatform);
    QFETCH(QString, x11);
    QFETCH(QString, wayland);
    QFETCH(bool, x11Answers);
    QFETCH(bool, waylandAnswers);
    QFETCH(DisplayChoice, choice);
    QFETCH(QStringList, asked);
    FakeProbe probe(x11Answers, waylandAnswers);
    // The runtime directory is the same for all rows; it is where the "/run/user/1000" in their
    // expected questions comes from.
    const DisplayEnvironment environment{qtPlatform.toStdString(), x11.toStdString(),
                                         wayland.toStdString(), "/run/user/1000"};
    QCOMPARE(ChooseDisplay(environment, probe), choice);
    QStringList probed;
    for (const std::string& question : probe.asked) probed.append(QString::fromStdString(question));
    QCOMPARE(probed, asked);
  }

  // The real probe against servers that are not there: a closed X display number and a socket
  // path where nothing listens.
  void systemProbeWithoutServers() {
    SystemDisplayProbe probe;
    QVERIFY(!probe.X11Answers(":65000"));
    QVERIFY(!probe.WaylandAnswers("luminaka-no-such-socket", "/nonexistent"));
    // A relative socket name without a runtime directory leads to no absolute path, so the answer
    // must be no.
    QVERIFY(!probe.WaylandAnswers("relative", ""));
    // With its directory this path has 205 characters, more than the 108 bytes a Unix socket
    // address holds on Linux; the probe must refuse it, not cut it short.
    QVERIFY(!probe.WaylandAnswers(std::string(200, 'x'), "/tmp"));
  }
};

// Returns what qExec() gives, 0 when every test passed, and main() adds it to the failures of the
// other suites.
int RunTerminalTest(int argc, char** argv) {
  TerminalTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "terminal_test.moc"
