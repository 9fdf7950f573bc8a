// Waiting for work on a worker thread: the work's errors come back, input meanwhile is dropped
// rather than queued but for Esc and close requests, which stop the work, the busy cursor shows
// for exactly the wait, and timers still fire.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "measure/errors.h"
#include "shell/lifetime/busy_work.h"
#include "shell/vcl/bit_btn.h"
#include "shell/vcl/form.h"
#include "shell/vcl/handler.h"
#include "suites.h"
#include "support.h"

namespace {

using Throw = std::function<void()>;
using Input = std::function<void(vcl::TForm& form, vcl::TBitBtn& button)>;

// A window with one button that has the focus.
struct Window {
  vcl::TForm form{QSize(200, 100), QSize()};
  vcl::TBitBtn* button = new vcl::TBitBtn(&form);

  Window() {
    button->SetCaption(QStringLiteral("押す(&P)"));
    button->setGeometry(10, 10, 80, 25);
  }
};

// Work that nothing stops.
lifetime::BusyWork Unstoppable(std::function<void()> run) {
  return {std::move(run), [] {}, [] {}};
}

// Runs the UI side from inside the wait; the work ends once it has run.
void RunBusyWhile(const std::function<void()>& duringTheWait) {
  std::atomic<bool> done = false;
  QTimer::singleShot(0, qApp, [&] {
    duringTheWait();
    done = true;
    done.notify_one();
  });
  lifetime::RunBusy(Unstoppable([&done] { done.wait(false); }));
}

// Work that waits until it is asked to stop and then throws, as a stopped copy does, or that
// ends by itself once the UI side has run and had its input handled.
struct StoppableWork {
  std::atomic<int> stops = 0;
  std::atomic<bool> given = false;
  bool endsByItself = false;

  lifetime::BusyWork Work() {
    return {[this] {
              // Work that is never stopped gives up after a while, and the test fails.
              const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (stops == 0 && !(endsByItself && given) &&
                     std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
              }
              if (stops > 0) throw measure::ECopyStopped("stopped");
            },
            [this] { ++stops; }, [] {}};
  }
};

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
      lifetime::RunBusy(Unstoppable([&] {
        worker = std::this_thread::get_id();
        work();
      }));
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
    QTest::newRow("wheel") << Input([](vcl::TForm&, vcl::TBitBtn& button) {
      QWheelEvent wheel(QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(&button, &wheel);
    });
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

  // Esc stops the work and its error comes back; a close request stops it and comes back as a
  // request to close that window, by whichever way it was made; a close button's letter typed
  // into a box is text, and stops nothing.
  void stopsAndCloseRequests_data() {
    QTest::addColumn<Input>("input");
    QTest::addColumn<QString>("outcome");  // "stopped", "close" or "" (the work ended by itself)
    QTest::newRow("Esc") << Input([](vcl::TForm& form, vcl::TBitBtn&) {
      QTest::keyClick(&form, Qt::Key_Escape);
    }) << "stopped";
    QTest::newRow("close request to the native window")
        << Input([](vcl::TForm& form, vcl::TBitBtn&) {
             QCloseEvent close;
             QCoreApplication::sendEvent(form.windowHandle(), &close);
           })
        << "close";
    QTest::newRow("close") << Input([](vcl::TForm& form, vcl::TBitBtn&) { form.close(); })
                           << "close";
    QTest::newRow("close button clicked") << Input([](vcl::TForm&, vcl::TBitBtn& closer) {
      QTest::mouseClick(&closer, Qt::LeftButton);
    }) << "close";
    QTest::newRow("close button's mnemonic") << Input([](vcl::TForm& form, vcl::TBitBtn&) {
      QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    }) << "close";
    QTest::newRow("close button's bare letter")
        << Input([](vcl::TForm& form, vcl::TBitBtn&) { QTest::keyClick(&form, Qt::Key_C); })
        << "close";
    QTest::newRow("the letter typed into a box") << Input([](vcl::TForm& form, vcl::TBitBtn&) {
      auto* box = form.findChild<QLineEdit*>();
      box->setFocus();
      QTest::keyClick(box, Qt::Key_C);
    }) << "";
  }

  void stopsAndCloseRequests() {
    QFETCH(Input, input);
    QFETCH(QString, outcome);
    Window window;
    auto* closer = new vcl::TBitBtn(&window.form);
    closer->SetCloseKind(QImage());
    closer->setGeometry(100, 10, 80, 25);
    auto* box = new QLineEdit(&window.form);
    box->setGeometry(10, 50, 80, 20);
    window.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.form));
    window.form.setFocus();

    StoppableWork work;
    work.endsByItself = outcome.isEmpty();
    QTimer::singleShot(0, qApp, [&] {
      input(window.form, *closer);
      QVERIFY(NoClickUnderWay(window.form));
      work.given = true;
    });
    QString got;
    try {
      lifetime::RunBusy(work.Work());
    } catch (const lifetime::CloseRequested& request) {
      got = request.window == &window.form ? "close" : "close of another window";
    } catch (const measure::ECopyStopped&) {
      got = "stopped";
    }
    QCOMPARE(got, outcome);
    QCOMPARE(work.stops > 0, !outcome.isEmpty());
    // Closing is left to the handler boundary.
    QVERIFY(window.form.isVisible());
    QCOMPARE(box->text(), QString());
  }

  // Through the handler boundary the window closes, and no error box opens for the stopped work.
  void aCloseRequestClosesTheWindowWithoutABox() {
    Window window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&window.form));
    StoppableWork work;
    QTimer::singleShot(0, qApp, [&] { window.form.close(); });
    vcl::RunHandler([&] { lifetime::RunBusy(work.Work()); });
    QVERIFY(work.stops > 0);
    QVERIFY(!window.form.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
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
    lifetime::RunBusy(Unstoppable([&] {
      std::unique_lock lock(mutex);
      ticked.wait_for(lock, std::chrono::seconds(5), [&ticks] { return ticks >= 5; });
    }));
    const std::lock_guard lock(mutex);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
  }
};

int RunBusyTest(int argc, char** argv) {
  BusyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "busy_test.moc"
