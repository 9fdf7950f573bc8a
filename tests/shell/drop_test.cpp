// A file dragged from a file manager onto a path box: one local file takes the box and the
// measurement state as a confirmed choice in the picker would; anything else is refused.
#include <QApplication>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "copy_fakes.h"

#include "suites.h"
#include "support.h"

namespace {

// The formats and data a drag offers; %URL and %PATH stand for the folder of the files.
using Offer = QList<QPair<QString, QByteArray>>;

const QString kUriList = QStringLiteral("text/uri-list");
const QString kPlain = QStringLiteral("text/plain");
const QString kGnomeCopied = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeMostLocal = QStringLiteral("application/x-kde4-urilist");

std::unique_ptr<QMimeData> DataOf(const Offer& offer, const QString& folder) {
  auto data = std::make_unique<QMimeData>();
  const QByteArray encodedFolder = QUrl::fromLocalFile(folder).toEncoded();
  for (const auto& [format, bytes] : offer) {
    QByteArray filled = bytes;
    filled.replace("%URL", encodedFolder);
    filled.replace("%PATH", folder.toUtf8());
    data->setData(format, filled);
  }
  return data;
}

// Whether the box took the drag as it entered, moved and dropped, and how.
struct DragOutcome {
  bool enterAccepted = false;
  bool moveAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction action = Qt::IgnoreAction;
};

// A drag that enters at the point of the receiver, moves a little and drops there.
DragOutcome DragOnto(QObject* receiver, QPoint at, const QMimeData& data, Qt::DropActions actions) {
  DragOutcome outcome;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(receiver, &enter);
  outcome.enterAccepted = enter.isAccepted();
  QDragMoveEvent move(at + QPoint(3, 0), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(receiver, &move);
  outcome.moveAccepted = move.isAccepted();
  // A refused drag ends without a drop; sent anyway, it must change nothing either.
  QDropEvent drop(at + QPoint(3, 0), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(receiver, &drop);
  outcome.dropAccepted = drop.isAccepted();
  outcome.action = drop.dropAction();
  return outcome;
}

constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// The real file system, whose copy waits in its first call until the UI side has run on the
// main thread: that side then runs inside the busy wait, with the copy under way.
class CopyThatWaits final : public support::PassThroughFileSystem {
 public:
  explicit CopyThatWaits(std::function<void()> duringTheCopy)
      : duringTheCopy_(std::move(duringTheCopy)) {}

  std::int64_t CopyFile(const measure::Source& source, measure::Destination& destination,
                        std::int64_t limit) override {
    if (!ran_) {
      QMetaObject::invokeMethod(qApp, [this] {
        duringTheCopy_();
        ran_ = true;
        ran_.notify_one();
      });
      ran_.wait(false);
    }
    return PassThroughFileSystem::CopyFile(source, destination, limit);
  }

 private:
  std::function<void()> duringTheCopy_;
  std::atomic<bool> ran_ = false;
};

}  // namespace

Q_DECLARE_METATYPE(Offer)

class DropTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(folder_.isValid()); }

  // A file dragged over the window during a copy, as the window system hands a drag to the
  // native window, is refused: the box keeps the path that is being measured, now and after.
  void dropDuringACopyIsRefused_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("source box") << "EditFrom";
    QTest::newRow("destination box") << "EditTo";
  }

  void dropDuringACopyIsRefused() {
    QFETCH(QString, box);
    const QString source = folder_.filePath(QStringLiteral("source.bin"));
    const QString copy = folder_.filePath(QStringLiteral("copy.bin"));
    QVERIFY(WriteFile(source, QByteArray(4096, 'x')));
    TFormMain* shown = nullptr;
    DragOutcome outcome;
    const std::unique_ptr<QMimeData> data =
        DataOf({{kUriList, "%URL/dropped.bin\r\n"}}, folder_.path());
    CopyThatWaits files([&] {
      vcl::TEdit* target = shown->findChild<vcl::TEdit*>(box);
      QWidget* window = shown->window();
      outcome = DragOnto(window->windowHandle(), target->mapTo(window, target->rect().center()),
                         *data, kFileManagerActions);
    });
    support::ScriptedClock clock({0, 250});
    const std::unique_ptr<TFormMain> form = ShowMainWindow(files, clock);
    QVERIFY(form);
    shown = form.get();
    form->EditFrom->SetText(source);
    form->EditTo->SetText(copy);

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);
    QVERIFY(NoClickUnderWay(*form));

    QCOMPARE(form->EditFrom->text(), source);
    QCOMPARE(form->EditTo->text(), copy);
    QCOMPARE(QString::fromStdString(form->State().FromPath), source);
    QCOMPARE(QString::fromStdString(form->State().ToPath), copy);
    QCOMPARE(ReadFile(copy), QByteArray(4096, 'x'));
    // The file manager is told so, and shows the drag as refused.
    QVERIFY(!outcome.enterAccepted);
    QVERIFY(!outcome.moveAccepted);
    QVERIFY(!outcome.dropAccepted);
  }

  void dropOntoAPathBox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<Offer>("offer");
    QTest::addColumn<int>("actions");
    QTest::addColumn<QString>("path");  // relative to the folder; null: refused
    const int all = kFileManagerActions;
    QTest::newRow("Nautilus, one file") << "EditFrom"
                                        << Offer{{kUriList, "%URL/dropped%20file.bin\r\n"},
                                                 {kPlain, "%PATH/dropped file.bin"},
                                                 {kGnomeCopied, "copy\n%URL/dropped%20file.bin"}}
                                        << all << "dropped file.bin";
    QTest::newRow("Dolphin, one file")
        << "EditTo"
        << Offer{{kUriList, "%URL/%E3%82%B3%E3%83%94%E3%83%BC.bin\r\n"},
                 {kPlain, "%URL/%E3%82%B3%E3%83%94%E3%83%BC.bin"},
                 {kKdeMostLocal, "%URL/%E3%82%B3%E3%83%94%E3%83%BC.bin\r\n"}}
        << all << "コピー.bin";
    QTest::newRow("Thunar, one file")
        << "EditFrom" << Offer{{kUriList, "%URL/data\r\n"}, {kPlain, "%PATH/data"}} << all
        << "data";
    QTest::newRow("a file of this host by name")
        << "EditTo" << Offer{{kUriList, "file://localhost%PATH/copy.bin\r\n"}} << all << "copy.bin";
    QTest::newRow("an absolute path as plain text")
        << "EditTo" << Offer{{kPlain, "%PATH/typed copy.bin"}} << all << "typed copy.bin";
    QTest::newRow("a drag that offers only a link")
        << "EditFrom" << Offer{{kUriList, "%URL/linked.bin\r\n"}} << int(Qt::LinkAction)
        << "linked.bin";
    QTest::newRow("two files") << "EditFrom"
                               << Offer{{kUriList, "%URL/a.bin\r\n%URL/b.bin\r\n"},
                                        {kPlain, "%PATH/a.bin\n%PATH/b.bin"}}
                               << all << QString();
    QTest::newRow("a remote address") << "EditTo"
                                      << Offer{{kUriList, "sftp://example.org/home/copy.bin\r\n"},
                                               {kPlain, "sftp://example.org/home/copy.bin"}}
                                      << all << QString();
    QTest::newRow("a web address")
        << "EditFrom" << Offer{{kUriList, "https://example.org/file.bin\r\n"}} << all << QString();
    QTest::newRow("a file of another host")
        << "EditFrom" << Offer{{kUriList, "file://fileserver/share/file.bin\r\n"}} << all
        << QString();
    QTest::newRow("a file address as plain text")
        << "EditTo" << Offer{{kPlain, "%URL/copy.bin"}} << all << QString();
    QTest::newRow("a relative path as plain text")
        << "EditTo" << Offer{{kPlain, "copy.bin"}} << all << QString();
    QTest::newRow("two paths as plain text")
        << "EditFrom" << Offer{{kPlain, "%PATH/a.bin\n%PATH/b.bin"}} << all << QString();
    QTest::newRow("words") << "EditFrom" << Offer{{kPlain, "コピー元"}} << all << QString();
    QTest::newRow("a drag that offers only a move")
        << "EditFrom" << Offer{{kUriList, "%URL/moved.bin\r\n"}} << int(Qt::MoveAction)
        << QString();
  }

  void dropOntoAPathBox() {
    QFETCH(QString, box);
    QFETCH(Offer, offer);
    QFETCH(int, actions);
    QFETCH(QString, path);
    const std::unique_ptr<TFormMain> form = ShowMainWindow();
    QVERIFY(form);
    const bool source = box == QLatin1String("EditFrom");
    vcl::TEdit* target = source ? form->EditFrom : form->EditTo;
    vcl::TEdit* other = source ? form->EditTo : form->EditFrom;
    const QString otherText = other->text();
    target->setFocus();
    target->setCursorPosition(3);
    const QString before = target->text();
    const std::unique_ptr<QMimeData> data = DataOf(offer, folder_.path());

    const DragOutcome outcome =
        DragOnto(target, target->rect().center(), *data, Qt::DropActions(actions));

    const bool taken = !path.isNull();
    QCOMPARE(outcome.enterAccepted, taken);
    QCOMPARE(outcome.moveAccepted, taken);
    QCOMPARE(outcome.dropAccepted, taken);
    if (taken) QVERIFY(outcome.action == Qt::CopyAction || outcome.action == Qt::LinkAction);
    const QString expected = taken ? folder_.filePath(path) : before;
    QCOMPARE(target->text(), expected);
    const std::string& state = source ? form->State().FromPath : form->State().ToPath;
    QCOMPARE(QString::fromStdString(state), taken ? expected : QString());
    QCOMPARE(other->text(), otherText);
    QVERIFY((source ? form->State().ToPath : form->State().FromPath).empty());
  }

 private:
  QTemporaryDir folder_;
};

int RunDropTest(int argc, char** argv) {
  DropTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "drop_test.moc"
