// Waiting for work on a worker thread: the work's errors come back, input meanwhile is dropped
// rather than queued, the busy cursor shows for exactly the wait, and timers still fire.
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "measure/errors.h"
#include "shell/vcl/bit_btn.h"
#include "shell/vcl/busy_wait.h"
#include "shell/vcl/form.h"
#include "suites.h"
#include "support.h"

namespace {

using Throw = std::function<void()>;
using Input = std::function<void(vcl::TForm& form, vcl::TBitBtn& button)>;

// A window with one button that has the focus.
struct Window {
  vcl::TForm form{QSize(200, 100)};
  vcl::TBitBtn* button = new vcl::TBitBtn(&form);

  Window() {
    button->SetCaption(QStringLiteral("押す(&P)"));
    button->setGeometry(10, 10, 80, 25);
  }
};

// Runs the UI side from inside the wait; the work ends once it has run.
void RunBusyWhile(const std::function<void()>& duringTheWait) {
  std::atomic<bool> done = false;
  QTimer::singleShot(0, qApp, [&] {
    duringTheWait();
    done = true;
    done.notify_one();
  });
  vcl::RunBusy([&done] { done.wait(false); });
}

}  // namespace

Q_DECLARE_METATYPE(Throw)
Q_DECLARE_METATYPE(Input)

class BusyTest : public QObject {
  Q_OBJECT

 private slots:
  void errorsOfTheWorkComeBack_data() {
    QTest::addColumn<Throw>("work");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("a copy error") << Throw([] {
      throw measure::ECopyError("ファイル b をコピーできません");
    }) << "measure"
                                  << "ファイル b をコピーできません";
    QTest::newRow("a standard error") << Throw([] { throw std::length_error("too long"); }) << "std"
                                      << "too long";
    QTest::newRow("none") << Throw([] {}) << ""
                          << "";
  }

  void errorsOfTheWorkComeBack() {
    QFETCH(Throw, work);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    std::thread::id worker;
    QString caught;
    QString text;
    try {
      vcl::RunBusy([&] {
        worker = std::this_thread::get_id();
        work();
      });
    } catch (const measure::Exception& error) {
      caught = "measure";
      text = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
      caught = "std";
      text = QString::fromStdString(error.what());
    }
    QVERIFY(worker != std::thread::id());
    QVERIFY(worker != std::this_thread::get_id());
    QCOMPARE(caught, kind);
    QCOMPARE(text, message);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void inputDuringTheWaitIsDropped_data() {
    QTest::addColumn<Input>("input");
    QTest::newRow("mouse click") << Input(
        [](vcl::TForm&, vcl::TBitBtn& button) { QTest::mouseClick(&button, Qt::LeftButton); });
    QTest::newRow("double click") << Input(
        [](vcl::TForm&, vcl::TBitBtn& button) { QTest::mouseDClick(&button, Qt::LeftButton); });
    QTest::newRow("Enter") << Input(
        [](vcl::TForm&, vcl::TBitBtn& button) { QTest::keyClick(&button, Qt::Key_Return); });
    QTest::newRow("Space") << Input(
        [](vcl::TForm&, vcl::TBitBtn& button) { QTest::keyClick(&button, Qt::Key_Space); });
    QTest::newRow("mnemonic") << Input([](vcl::TForm& form, vcl::TBitBtn&) {
      QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
    });
    QTest::newRow("bare mnemonic letter")
        << Input([](vcl::TForm& form, vcl::TBitBtn&) { QTest::keyClick(&form, Qt::Key_P); });
    QTest::newRow("close request to the native window")
        << Input([](vcl::TForm& form, vcl::TBitBtn&) {
             QCloseEvent close;
             QCoreApplication::sendEvent(form.windowHandle(), &close);
           });
    QTest::newRow("close") << Input([](vcl::TForm& form, vcl::TBitBtn&) { form.close(); });
  }

  void inputDuringTheWaitIsDropped() {
    QFETCH(Input, input);
    Window window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.form));
    window.button->setFocus();
    QSignalSpy clicks(window.button, &QAbstractButton::clicked);
    Qt::CursorShape shapeDuring = Qt::ArrowCursor;

    RunBusyWhile([&] {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      if (cursor != nullptr) shapeDuring = cursor->shape();
      input(window.form, *window.button);
    });
    QVERIFY(NoClickUnderWay(window.form));

    QCOMPARE(shapeDuring, Qt::WaitCursor);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(window.form.isVisible());
    QVERIFY(!window.button->isDown());
    // The same input after the wait acts again.
    QTest::mouseClick(window.button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
  }

  // The work waits for the timer's fifth tick, for a few seconds at the most.
  void eventsFlowDuringTheWait() {
    std::mutex mutex;
    std::condition_variable ticked;
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
      const std::lock_guard lock(mutex);
      ++ticks;
      ticked.notify_one();
    });
    timer.start(10);
    vcl::RunBusy([&] {
      std::unique_lock lock(mutex);
      ticked.wait_for(lock, std::chrono::seconds(5), [&ticks] { return ticks >= 5; });
    });
    const std::lock_guard lock(mutex);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
  }
};

int RunBusyTest(int argc, char** argv) {
  BusyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "busy_test.moc"
