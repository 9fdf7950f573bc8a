// The application object: its title, the forms it owns, the error boxes and the locale.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <stdexcept>
#include <vector>

#include "compiled_locale.h"
#include "measure/errors.h"
#include "measure/format_settings.h"
#include "shell/DM1.h"
#include "shell/vcl/application.h"
#include "shell/vcl/bit_btn.h"
#include "shell/vcl/control_texts.h"
#include "shell/vcl/error_box.h"
#include "shell/vcl/handler.h"
#include "suites.h"
#include "support.h"

namespace {

// A window whose creation event fails.
class FailingForm : public vcl::TForm {
 public:
  // Connecting here puts the handler in place before the creation event is raised, so the error
  // comes out of the event and not out of the constructor.
  FailingForm() : vcl::TForm(QSize(200, 100), QSize()) {
    vcl::ConnectHandler(this, &vcl::TForm::Create, this, &FailingForm::FormCreate);
  }
  void FormCreate() { throw measure::EConvertError("作成できません"); }
};

// A window with a button whose click handler fails while the button holds the mouse.
class FailingButtonForm : public vcl::TForm {
 public:
  explicit FailingButtonForm(QSize size = QSize(200, 100)) : vcl::TForm(size, QSize()) {
    button->SetCaption(QStringLiteral("押す"));
    button->setGeometry(10, 10, 80, 25);
    vcl::ConnectHandler(button, &QAbstractButton::clicked, this, &FailingButtonForm::ButtonClick);
  }
  void ButtonClick() {
    // Counted before the throw, so a press is recorded although the handler never returns
    // normally.
    ++presses;
    // Nothing in this class releases the grab, so the test can see whether the error path does.
    button->grabMouse();
    throw measure::EFOpenError("ファイル a.bin は開けません");
  }

  // Member initializers run before the constructor body, so the button exists when the body sets
  // its caption and connects it. The form is its parent and deletes it.
  vcl::TBitBtn* button = new vcl::TBitBtn(this);
  int presses = 0;
};

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void title_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    // The first character keeps its case and the rest are lowered: LumiNAKA gives Luminaka, but
    // luminaka gains no capital.
    QTest::newRow("plain") << "/usr/bin/luminaka"
                           << "luminaka";
    QTest::newRow("capitals after the first") << "/opt/LumiNAKA"
                                              << "Luminaka";
    QTest::newRow("first capital stays") << "/opt/Luminaka"
                                         << "Luminaka";
    // The name is cut at its first dot, not its last, which would give Lumi.naka.
    QTest::newRow("several dots") << "/opt/Lumi.Naka.bin"
                                  << "Lumi";
    QTest::newRow("no dot") << "/opt/luminaka-1_0"
                            << "luminaka-1_0";
    // The folder has to go before the dot is looked for; the other way round, the path would be
    // cut inside v1.2.
    QTest::newRow("dot in a folder") << "/opt/v1.2/LUMINAKA"
                                     << "Luminaka";
    QTest::newRow("no folder") << "Luminaka.x"
                               << "Luminaka";
    QTest::newRow("non-Latin capitals") << "/opt/ÄÖÜ.exe"
                                        << "Äöü";
    QTest::newRow("Japanese") << "/opt/ルミナカ.bin"
                              << "ルミナカ";
    // The first dot is at position 0, so nothing is left for the title.
    QTest::newRow("dot first") << "/opt/.luminaka"
                               << "";
  }

  void title() {
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(vcl::TitleFromFilePath(file), title);
  }

  void titleOfThisProgram() {
    QCOMPARE(vcl::Application()->Title(), QStringLiteral("shell_tests"));
  }

  void errorBoxText_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("text");
    // The last byte of ん in UTF-8 is 0x93. It ranks above the full stop only when read as
    // unsigned; as a signed char it is negative, and no stop would be added.
    QTest::newRow("Japanese last character")
        << QByteArray("ファイル a は開けません") << QByteArray("ファイル a は開けません.");
    QTest::newRow("full stop") << QByteArray("done.") << QByteArray("done.");
    QTest::newRow("closing parenthesis") << QByteArray("(x)") << QByteArray("(x)");
    QTest::newRow("comma") << QByteArray("a,") << QByteArray("a,");
    QTest::newRow("hyphen") << QByteArray("a-") << QByteArray("a-");
    QTest::newRow("space") << QByteArray("a ") << QByteArray("a ");
    QTest::newRow("exclamation mark") << QByteArray("a!") << QByteArray("a!");
    // The rows follow character order, not punctuation: '?' is 0x3F, above '.' at 0x2E, and gets a
    // stop, while '!' at 0x21 is below it and gets none.
    QTest::newRow("question mark") << QByteArray("why?") << QByteArray("why?.");
    QTest::newRow("slash, just above the full stop") << QByteArray("a/") << QByteArray("a/.");
    QTest::newRow("letter") << QByteArray("abc") << QByteArray("abc.");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
  }

  void errorBoxText() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(vcl::ErrorBoxText(message.toStdString())), text);
  }

  void errorInAHandlerIsShownAndTheProgramGoesOn() {
    FailingButtonForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // The second round shows that the button still responds after the first error.
    for (int press = 1; press <= 2; ++press) {
      // Arranged before the click, because the handler runs inside mouseClick and the box has come
      // and gone when that call returns.
      const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
      QTest::mouseClick(form.button, Qt::LeftButton);
      QVERIFY(box->shown);
      QCOMPARE(box->caption, QStringLiteral("shell_tests"));
      QCOMPARE(box->text, QStringLiteral("ファイル a.bin は開けません."));
      QCOMPARE(box->icon, QMessageBox::Critical);
      QCOMPARE(box->buttons, QStringList{QString::fromUtf8(vcl::texts::kOk)});
      QCOMPARE(box->modality, Qt::ApplicationModal);
      QCOMPARE(form.presses, press);
      // The handler threw while holding the grab, so a null grabber means the error path let go of
      // it.
      QCOMPARE(QWidget::mouseGrabber(), nullptr);
      // The window system hands activation back in its own time, so this is polled, and focus is
      // looked at only afterwards.
      QTRY_COMPARE(QApplication::activeWindow(), &form);
      QCOMPARE(QApplication::focusWidget(), form.button);
    }
  }

  // The box is framed by the window manager like any window, and its own
  // frame, not that of the window behind it, is what gets centred.
  void errorBoxStandsAtTheCentreOfTheActiveWindowsMonitor_data() {
    QTest::addColumn<int>("monitor");
    QTest::newRow("first monitor") << 0;
    // With one monitor this row repeats the first. The cast is needed because the column is
    // declared as int and QTest checks the type of streamed data.
    QTest::newRow("last monitor") << int(QGuiApplication::screens().size() - 1);
  }

  void errorBoxStandsAtTheCentreOfTheActiveWindowsMonitor() {
    QFETCH(int, monitor);
    const QRect screen = QGuiApplication::screens().at(monitor)->geometry();
    FailingButtonForm form(QSize(300, 200));
    form.show();
    // Near the corner, so a box centred on the window instead of the monitor would miss the
    // expected place.
    form.move(screen.topLeft() + QPoint(40, 30));
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The move may take effect late; clicking earlier could put the box on the monitor the window
    // is leaving.
    QTRY_COMPARE(form.screen()->geometry(), screen);

    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
    QTest::mouseClick(form.button, Qt::LeftButton);

    QVERIFY(box->shown);
    const QRect outer = box->placement.outer;
    QVERIFY(box->placement.framed);
    // Half the spare room goes on each side, counted from the monitor's own origin: a 400 wide
    // frame on a 1920 wide monitor starting at x 1920 stands at 1920 + 1520 / 2 = 2680.
    QCOMPARE(outer.topLeft(), QPoint(screen.x() + (screen.width() - outer.width()) / 2,
                                     screen.y() + (screen.height() - outer.height()) / 2));
  }

  void errorInTheCreationEventIsShown() {
    // QPointer turns null when its object is deleted, so the checks after DestroyComponents touch
    // no dead object.
    QPointer<FailingForm> form;
    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
    vcl::Application()->CreateForm(form);
    QVERIFY(box->shown);
    QCOMPARE(box->text, QStringLiteral("作成できません."));
    // A failing creation event does not undo the creation: the form is kept and becomes the main
    // form.
    QVERIFY(form != nullptr);
    QCOMPARE(vcl::Application()->MainForm(), form.data());
    vcl::Application()->DestroyComponents();
    QVERIFY(form == nullptr);
    QCOMPARE(vcl::Application()->MainForm(), nullptr);
  }

  void componentsEndInReverseOrder() {
    QPointer<TDataModule1> module;
    QPointer<TFormMain> window;
    vcl::Application()->CreateForm(module);
    vcl::Application()->CreateForm(window);
    QVERIFY(module != nullptr && window != nullptr);
    QVERIFY(!module->isWidgetType());
    // The module was created first, yet the window is the main form, since the module is no
    // widget.
    QCOMPARE(vcl::Application()->MainForm(), window.data());
    QVERIFY(window->State().StartTime > 0);  // the creation event ran

    std::vector<QString> ends;
    // The lambdas hold a reference to ends, so both objects must be destroyed before this function
    // returns.
    connect(module, &QObject::destroyed, this, [&ends] { ends.push_back("module"); });
    connect(window, &QObject::destroyed, this, [&ends] { ends.push_back("window"); });
    vcl::Application()->DestroyComponents();
    QCOMPARE(ends, (std::vector<QString>{"window", "module"}));
    QVERIFY(module == nullptr && window == nullptr);
  }

  void fatalErrorBox() {
    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
    vcl::Application()->ShowFatalException(std::runtime_error("out of handles"));
    QVERIFY(box->shown);
    QCOMPARE(box->caption, QString::fromUtf8(vcl::texts::kFatalErrorCaption));
    // The three-argument arg() fills the markers in one pass, so a percent sign in the path is not
    // taken for a marker. The message gains its full stop as in ErrorBoxText.
    QCOMPARE(box->text,
             QString::fromUtf8(vcl::texts::kFatalErrorText)
                 .arg(QApplication::applicationFilePath(), QStringLiteral("std::runtime_error"),
                      QStringLiteral("out of handles.")));
    QCOMPARE(box->icon, QMessageBox::Critical);
    QCOMPARE(box->buttons, QStringList{QString::fromUtf8(vcl::texts::kOk)});
  }

  // A Finnish locale writes decimals with a comma. The program reads the
  // separators again when the application announces a change of locale.
  void separatorsFollowALocaleChange() {
    // Kept outside the block and compared at the very end: a failing QCOMPARE returns at once and
    // would leave the Finnish separators in force for later tests.
    char changed = 0;
    {
      const support::CompiledLocale finnish("fi_FI");
      // Skipping returns from the test, so it has to happen before LC_ALL is changed.
      if (!finnish.available()) QSKIP("localedef cannot build fi_FI.UTF-8 here");
      const QByteArray locale = qgetenv("LC_ALL");
      qputenv("LC_ALL", finnish.name().c_str());
      QEvent change(QEvent::LocaleChange);
      QCoreApplication::sendEvent(qApp, &change);
      changed = measure::CurrentFormatSettings().decimalSeparator;
      qputenv("LC_ALL", locale);
    }
    // Restoring the variable alone changes nothing; the separators are read again only on this
    // event.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &change);
    QCOMPARE(changed, ',');
    QCOMPARE(measure::CurrentFormatSettings().decimalSeparator, '.');
  }

  void qtKeepsNoSettings() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    QVERIFY(!settings.fileName().startsWith(QDir::homePath()));
    settings.setValue(QStringLiteral("FileDialog/history"), QStringList{QStringLiteral("/tmp")});
    // setValue only changes the copy in memory. The write is tried in sync(), so the status means
    // nothing for this test before it.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::AccessError);
  }
};

int RunApplicationTest(int argc, char** argv) {
  ApplicationTest test;
  // qExec returns the number of failed tests, so zero means success.
  return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
