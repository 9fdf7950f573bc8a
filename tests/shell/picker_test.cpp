// The two file pickers, driven through Qt's real file dialog: what a confirmed choice and a
// cancel do, what each dialog remembers, and where the dialog stands.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "shell/DM1.h"
#include "shell/vcl/application.h"
#include "shell/vcl/placement.h"
#include "suites.h"
#include "support.h"

namespace {

// How the user ends the dialog.
using DialogAnswer = std::function<void(QFileDialog&)>;

// What the dialog looked like when it had opened.
struct OpenedDialog {
  // The flags start at the opposite of what dialogAsOpened expects, so a record that was never
  // filled in cannot pass for a good one.
  bool opened = false;
  QString title;
  QStringList initialChoice;
  QString initialName;
  bool widgetBased = false;
  bool anyFile = false;
  bool asksBeforeReplacing = true;
  QString defaultSuffix;
  QStringList nameFilters;
  bool typeRowShown = true;
  bool resizable = false;
  bool modal = false;
  // Stays 0 when no window behind was given, or on the offscreen platform, where the click is not
  // tried.
  int clicksThroughTheDialog = 0;
  Placement placement;
};

// The object name belongs to the dialog Qt builds from its own widgets. A native dialog has no
// such child, and the result would be null.
QLineEdit* NameBox(QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Turns down a question the dialog asks while it is still open, noting it in asked.
void TurnDownQuestionsOf(QPointer<QFileDialog> dialog, std::shared_ptr<bool> asked) {
  // Ends the polling once the dialog has closed. The QPointer turns null when the dialog is
  // destroyed, so a late timer never touches a dead object.
  if (dialog == nullptr || !dialog->isVisible()) return;
  if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    *asked = true;
    // The question goes first and the dialog after it, so that both event loops end and the test
    // goes on to report the question instead of hanging.
    question->reject();
    dialog->reject();
    return;
  }
  // Looks again every 10 ms. The timer also fires inside the event loop of a question, which is
  // how a box opened later is found. The copied shared_ptr keeps the flag alive until the last
  // look.
  QTimer::singleShot(10, qApp, [dialog, asked] { TurnDownQuestionsOf(dialog, asked); });
}

// Types the path into the dialog's name box and presses Enter. A question the
// dialog might ask is noted in asked and turned down.
DialogAnswer Choose(const QString& path,
                    std::shared_ptr<bool> asked = std::make_shared<bool>(false)) {
  return [path, asked](QFileDialog& dialog) {
    // The watch has to start before Return is pressed: a question would run its own event loop
    // inside keyClick, and no line after that would be reached to answer it.
    TurnDownQuestionsOf(&dialog, asked);
    NameBox(dialog)->setText(path);
    QTest::keyClick(NameBox(dialog), Qt::Key_Return);
  };
}

// Types some text and then leaves without confirming: "Cancel" presses the dialog's button, "Esc"
// sends the key, and any other word closes the dialog as its close box would.
DialogAnswer TypeThen(const QString& typed, const QString& how) {
  return [typed, how](QFileDialog& dialog) {
    QTest::keyClicks(NameBox(dialog), typed);
    if (how == QLatin1String("Cancel")) {
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    } else if (how == QLatin1String("Esc")) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      dialog.close();
    }
  };
}

// Records the next file dialog, then answers it.
std::shared_ptr<OpenedDialog> AnswerNextDialog(DialogAnswer answer, TFormMain* behind = nullptr) {
  // The record is returned empty and filled in when the dialog opens, so both sides share it. Call
  // this before the click that opens the dialog, and read the record after that click has
  // returned.
  auto opened = std::make_shared<OpenedDialog>();
  AnswerNextModalOf<QFileDialog>([opened, answer, behind](QFileDialog& dialog) {
    opened->opened = true;
    opened->title = dialog.windowTitle();
    opened->initialChoice = dialog.selectedFiles();
    opened->initialName = NameBox(dialog)->text();
    opened->widgetBased = dialog.testOption(QFileDialog::DontUseNativeDialog);
    opened->anyFile = dialog.fileMode() == QFileDialog::AnyFile;
    // The option is phrased as a negative, so it is turned round here: true means the dialog would
    // ask.
    opened->asksBeforeReplacing = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
    opened->defaultSuffix = dialog.defaultSuffix();
    opened->nameFilters = dialog.nameFilters();
    opened->typeRowShown = false;
    for (const char* typeRow : {"fileTypeLabel", "fileTypeCombo"}) {
      auto* widget = dialog.findChild<QWidget*>(QLatin1String(typeRow));
      // A widget that is not found counts as shown. Should Qt rename one of them, the test fails
      // instead of passing without having looked.
      opened->typeRowShown = opened->typeRowShown || widget == nullptr || widget->isVisible();
    }
    // A size grip alone proves little: with equal minimum and maximum sizes the dialog still could
    // not be resized.
    opened->resizable = dialog.isSizeGripEnabled() && dialog.minimumSize() != dialog.maximumSize();
    opened->modal = QApplication::activeModalWidget() == &dialog &&
                    dialog.windowModality() == Qt::ApplicationModal;
    opened->placement = PlacementOf(dialog);
    if (behind != nullptr && QGuiApplication::platformName() != QLatin1String("offscreen")) {
      // A click on the window behind goes through the window system, which
      // must hold it back while the dialog is open; the offscreen platform has
      // none, and under load it sometimes lets the click through.
      QSignalSpy clicks(behind->BtnCopy, &QAbstractButton::clicked);
      // The click goes to the window handle, not to the button, so that modality can stop it. The
      // point is in the coordinates of the button's parent, which are the window's as long as the
      // button is its direct child.
      QTest::mouseClick(behind->windowHandle(), Qt::LeftButton, {},
                        behind->BtnCopy->geometry().center());
      opened->clicksThroughTheDialog = clicks.count();
    }
    // Comes last because the answer closes the dialog, and everything above has to be read while
    // it is still open.
    answer(dialog);
  });
  return opened;
}

}  // namespace

class PickerTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this before every test function and every data row, so each starts with a new
  // window and with pickers that remember nothing.
  void init() {
    QVERIFY(folder_.isValid());
    DataModule1 = new TDataModule1;
    form_ = ShowMainWindow();
    QVERIFY(form_);
  }

  // Runs after a failed test as well. The window goes before the data module, the reverse of the
  // order in init, because its buttons open the module's dialogs.
  void cleanup() {
    form_.reset();
    delete DataModule1;
  }

  void dialogAsOpened_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("open") << "SpeedButton1";
    QTest::newRow("save") << "SpeedButton2";
  }

  void dialogAsOpened() {
    QFETCH(QString, button);
    // Passing the form turns on the click at the window behind; the tests that leave it out skip
    // that check.
    const std::shared_ptr<OpenedDialog> dialog =
        AnswerNextDialog([](QFileDialog& shown) { shown.reject(); }, form_.get());
    QTest::mouseClick(form_->findChild<QAbstractButton*>(button), Qt::LeftButton);

    QVERIFY(dialog->opened);
    QVERIFY(!dialog->title.isEmpty());
    QVERIFY(dialog->widgetBased);
    QVERIFY(dialog->anyFile);
    QVERIFY(!dialog->asksBeforeReplacing);
    // With no default suffix and a filter that ends in (*), a name without an extension stays as
    // typed and no file is hidden.
    QCOMPARE(dialog->defaultSuffix, QString());
    QCOMPARE(dialog->nameFilters.size(), 1);
    QVERIFY2(dialog->nameFilters.first().endsWith(QLatin1String("(*)")),
             qPrintable(dialog->nameFilters.first()));
    QVERIFY(!dialog->typeRowShown);
    QVERIFY(dialog->resizable);
    QVERIFY(dialog->modal);
    QCOMPARE(dialog->clicksThroughTheDialog, 0);
    QCOMPARE(dialog->initialName, QString());
    // Polled, since the window system may hand the activation back a little after the dialog has
    // closed.
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
  }

  void theStandardTitles() {
    QString titles[2];
    for (int i = 0; i < 2; ++i) {
      const std::shared_ptr<OpenedDialog> dialog =
          AnswerNextDialog([](QFileDialog& shown) { shown.reject(); });
      QTest::mouseClick(i == 0 ? form_->SpeedButton1 : form_->SpeedButton2, Qt::LeftButton);
      QVERIFY(dialog->opened);
      titles[i] = dialog->title;
    }
    // Compares the two titles with each other and not with fixed words, so the wording can change
    // freely as long as open and save stay distinguishable.
    QVERIFY(titles[0] != titles[1]);
  }

  // The names cover spaces, Japanese characters and a missing extension; each must come through
  // the dialog unchanged.
  void confirmedChoice_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("source with spaces") << "SpeedButton1"
                                        << "my data file.bin";
    QTest::newRow("source in Japanese") << "SpeedButton1"
                                        << "コピー元データ.dat";
    QTest::newRow("source without extension") << "SpeedButton1"
                                              << "data";
    QTest::newRow("destination with spaces") << "SpeedButton2"
                                             << "the copy.bin";
    QTest::newRow("destination without extension") << "SpeedButton2"
                                                   << "コピー";
  }

  void confirmedChoice() {
    QFETCH(QString, button);
    QFETCH(QString, name);
    const bool source = button == QLatin1String("SpeedButton1");
    const QString path = folder_.filePath(name);
    QVERIFY(WriteFile(path, "bytes"));

    const std::shared_ptr<OpenedDialog> dialog = AnswerNextDialog(Choose(path));
    QTest::mouseClick(form_->findChild<QAbstractButton*>(button), Qt::LeftButton);

    QVERIFY(dialog->opened);
    const vcl::TEdit* box = source ? form_->EditFrom : form_->EditTo;
    const std::string& state = source ? form_->State().FromPath : form_->State().ToPath;
    // Both pickers are read through TOpenDialog, so the same checks serve the open and the save
    // dialog.
    const vcl::TOpenDialog* picker = source
                                         ? DataModule1->OpenDialog1
                                         : static_cast<vcl::TOpenDialog*>(DataModule1->SaveDialog1);
    // One confirmed choice has to arrive in three places: the edit box, the path in the form's
    // state and the picker's own FileName.
    QCOMPARE(box->text(), path);
    QCOMPARE(QString::fromStdString(state), path);
    QCOMPARE(picker->FileName(), path);
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
  }

  void cancelChangesNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("how");
    QTest::newRow("open, Cancel button") << "SpeedButton1"
                                         << "Cancel";
    QTest::newRow("open, Esc") << "SpeedButton1"
                               << "Esc";
    QTest::newRow("open, close box") << "SpeedButton1"
                                     << "close";
    QTest::newRow("save, Esc") << "SpeedButton2"
                               << "Esc";
  }

  void cancelChangesNothing() {
    QFETCH(QString, button);
    QFETCH(QString, how);
    const bool source = button == QLatin1String("SpeedButton1");
    auto* picture = form_->findChild<QAbstractButton*>(button);
    const QString first = folder_.filePath("first.bin");
    // A first confirmed choice gives the cancel something to spoil. Without it all three values
    // would be empty before and after, and the checks would say little.
    AnswerNextDialog(Choose(first));
    QTest::mouseClick(picture, Qt::LeftButton);

    // The typed name differs from the first choice, so a cancel that let it through would show in
    // the comparisons below.
    const std::shared_ptr<OpenedDialog> dialog =
        AnswerNextDialog(TypeThen(QStringLiteral("zz-typed-name"), how));
    QTest::mouseClick(picture, Qt::LeftButton);

    QVERIFY(dialog->opened);
    const vcl::TOpenDialog* picker = source
                                         ? DataModule1->OpenDialog1
                                         : static_cast<vcl::TOpenDialog*>(DataModule1->SaveDialog1);
    QCOMPARE((source ? form_->EditFrom : form_->EditTo)->text(), first);
    QCOMPARE(QString::fromStdString(source ? form_->State().FromPath : form_->State().ToPath),
             first);
    QCOMPARE(picker->FileName(), first);
  }

  void reopensAtItsLastChoiceNotAtTheBox() {
    const QString first = folder_.filePath("first.bin");
    QVERIFY(WriteFile(first, "bytes"));
    AnswerNextDialog(Choose(first));
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    // Makes the box and the picker's memory disagree, so the next opening shows which of them the
    // dialog follows.
    form_->EditFrom->SetText(folder_.filePath("typed.bin"));

    const std::shared_ptr<OpenedDialog> dialog =
        AnswerNextDialog([](QFileDialog& shown) { shown.reject(); });
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);

    QVERIFY(dialog->opened);
    // selectedFiles gives the full path while the name box shows just the last part, so the two
    // checks expect different strings for the same file.
    QCOMPARE(dialog->initialChoice, QStringList{first});
    QCOMPARE(dialog->initialName, QStringLiteral("first.bin"));
    QCOMPARE(form_->EditFrom->text(), folder_.filePath("typed.bin"));
  }

  void theDialogsKeepTheirOwnChoice() {
    const QString source = folder_.filePath("source.bin");
    AnswerNextDialog(Choose(source));
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);

    const std::shared_ptr<OpenedDialog> save =
        AnswerNextDialog([](QFileDialog& shown) { shown.reject(); });
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    QVERIFY(save->opened);
    // The source has already been chosen by now, so a memory shared between the pickers would show
    // its name here instead of nothing.
    QCOMPARE(save->initialName, QString());
    QCOMPARE(DataModule1->SaveDialog1->FileName(), QString());

    const QString destination = folder_.filePath("destination.bin");
    AnswerNextDialog(Choose(destination));
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    QCOMPARE(DataModule1->SaveDialog1->FileName(), destination);
    // The check in the other direction: choosing a destination must leave the open picker's choice
    // alone.
    QCOMPARE(DataModule1->OpenDialog1->FileName(), source);
  }

  // The open picker accepts a name with no file behind it. The error appears later, when the copy
  // tries to open the source.
  void openTakesAMissingFile() {
    const QString missing = folder_.filePath("missing.bin");
    AnswerNextDialog(Choose(missing));
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    QCOMPARE(form_->EditFrom->text(), missing);

    form_->EditTo->SetText(folder_.filePath("copy.bin"));
    // Set up before the click, because the error box is shown and answered while the click is
    // still being handled.
    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
    QTest::mouseClick(form_->BtnCopy, Qt::LeftButton);
    QVERIFY(box->shown);
    QCOMPARE(box->text, QStringLiteral("ファイル %1 は開けません.").arg(missing));
  }

  void saveTakesAnExistingFileWithoutAsking() {
    const QString existing = folder_.filePath("existing.bin");
    QVERIFY(WriteFile(existing, "old"));
    // Handed to Choose so that the test can read it afterwards; by default Choose makes a flag of
    // its own that nobody outside sees.
    const auto asked = std::make_shared<bool>(false);
    const std::shared_ptr<OpenedDialog> dialog = AnswerNextDialog(Choose(existing, asked));
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);

    QVERIFY(dialog->opened);
    QVERIFY(!*asked);
    QCOMPARE(form_->EditTo->text(), existing);
    // Choosing a destination must not create, empty or change the file; that is left to the copy.
    QCOMPARE(ReadFile(existing), QByteArray("old"));
  }

  void pickedPathsReachTheCopy() {
    const QString source = folder_.filePath("元 データ");
    const QString destination = folder_.filePath("先 データ");
    QVERIFY(WriteFile(source, "picked source"));
    AnswerNextDialog(Choose(source));
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    AnswerNextDialog(Choose(destination));
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);

    QTest::mouseClick(form_->BtnCopy, Qt::LeftButton);
    // Read straight after the click with no wait, so the test relies on the click returning once
    // the copy is finished.
    QCOMPARE(ReadFile(destination), QByteArray("picked source"));
  }

  // Both files exist with different contents, so the copy itself shows which path was used. The
  // form's state must have followed the edit too.
  void aPathTypedAfterAPickWins() {
    const QString picked = folder_.filePath("picked.bin");
    const QString typed = folder_.filePath("typed.bin");
    QVERIFY(WriteFile(picked, "picked"));
    QVERIFY(WriteFile(typed, "typed"));
    AnswerNextDialog(Choose(picked));
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    form_->EditFrom->SetText(typed);
    form_->EditTo->SetText(folder_.filePath("copy.bin"));

    QTest::mouseClick(form_->BtnCopy, Qt::LeftButton);
    QCOMPARE(ReadFile(folder_.filePath("copy.bin")), QByteArray("typed"));
    QCOMPARE(QString::fromStdString(form_->State().FromPath), typed);
  }

  void standsOnTheMonitorOfTheWindow_data() {
    QTest::addColumn<int>("monitor");
    QTest::newRow("first monitor") << 0;
    // With a single monitor this is 1 - 1 = 0, and both rows test the same one. The cast is needed
    // because QTest insists on the column's exact type.
    QTest::newRow("last monitor") << int(QGuiApplication::screens().size() - 1);
  }

  void standsOnTheMonitorOfTheWindow() {
    QFETCH(int, monitor);
    const QRect screen = QGuiApplication::screens().at(monitor)->geometry();
    form_->move(screen.topLeft() + QPoint(40, 30));
    // A move takes effect through the window system, so the test waits until the form reports the
    // new monitor before it opens the dialog.
    QTRY_COMPARE(form_->screen()->geometry(), screen);

    const std::shared_ptr<OpenedDialog> dialog =
        AnswerNextDialog([](QFileDialog& shown) { shown.reject(); });
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    QVERIFY(dialog->opened);
    QVERIFY(dialog->placement.framed);
    // The expected corner is worked out from the size the dialog really had, so the test does not
    // depend on fonts or style.
    QCOMPARE(dialog->placement.outer.topLeft(),
             vcl::PickerPosition(screen, dialog->placement.outer.size()));
  }

  void pickerPosition_data() {
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("corner");
    // Half the spare width goes to the left and a third of the spare height above: (1024 - 600) /
    // 2 = 212 and (768 - 400) / 3 = 122, with the fraction dropped.
    QTest::newRow("primary") << QRect(0, 0, 1024, 768) << QSize(600, 400) << QPoint(212, 122);
    QTest::newRow("odd sizes truncate")
        << QRect(0, 0, 1025, 769) << QSize(600, 401) << QPoint(212, 122);
    QTest::newRow("monitor on the right")
        << QRect(1920, 0, 1280, 1024) << QSize(640, 480) << QPoint(2240, 181);
    // The monitor's own corner is added to the share: -1280 + 640 / 2 = -960 and -100 + 544 / 3 =
    // -100 + 181 = 81.
    QTest::newRow("monitor on the left")
        << QRect(-1280, -100, 1280, 1024) << QSize(640, 480) << QPoint(-960, 81);
    // The spare room is negative here and the division drops the fraction towards zero: -201 / 2 =
    // -100 and -100 / 3 = -33. The dialog sticks out on all sides.
    QTest::newRow("dialog larger than the monitor")
        << QRect(0, 0, 800, 600) << QSize(1001, 700) << QPoint(-100, -33);
  }

  void pickerPosition() {
    QFETCH(QRect, monitor);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, corner);
    QCOMPARE(vcl::PickerPosition(monitor, dialog), corner);
  }

  void monitorOfTheWindow_data() {
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1920, 1080);
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("monitor");
    QTest::newRow("wholly on the left") << QRect(100, 100, 362, 261) << left;
    // The window covers x from 1800 to 2162, so 120 of its 362 columns lie on the left monitor and
    // 242 on the right.
    QTest::newRow("mostly on the right") << QRect(1800, 100, 362, 261) << right;
    QTest::newRow("mostly on the left") << QRect(1700, 100, 362, 261) << left;
    // The border at 1920 cuts the window into 1920 - 1739 = 181 columns on either side. The tie
    // goes to the left monitor, which is also the first in the list.
    QTest::newRow("equal shares") << QRect(1739, 100, 362, 261) << left;
    // No overlap at all, so distance decides: the right monitor ends at 3840, 160 short of the
    // window, while the left one ends at 1920.
    QTest::newRow("on neither, nearer the right") << QRect(4000, 100, 362, 261) << right;
    QTest::newRow("on neither, nearer the left") << QRect(-500, 2000, 362, 261) << left;
  }

  void monitorOfTheWindow() {
    QFETCH(QRect, window);
    QFETCH(QRect, monitor);
    const QList<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
    QCOMPARE(vcl::MonitorOfWindow(monitors, window), monitor);
  }

 private:
  // One folder serves the whole suite, while the window is made anew for each test. Files written
  // by one test are therefore still there for the next.
  QTemporaryDir folder_;
  std::unique_ptr<TFormMain> form_;
};

// Needs the application object to exist already, since init builds a window; main creates it
// before it runs the suites.
int RunPickerTest(int argc, char** argv) {
  PickerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "picker_test.moc"
