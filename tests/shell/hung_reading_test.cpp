// A copy whose size reading hangs, as on a file system that stopped answering: the window keeps
// drawing, and Esc and a close request end the copy as soon as the copy itself ends, never after
// the reading.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>

#include "copy_fakes.h"
#include "measure/errors.h"
#include "suites.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

// Far longer than any of the window's waits: a window that waited for it could not pass.
constexpr auto kHang = 30s;
// What a loaded machine takes to stop a copy and unwind, the reading hanging or not.
constexpr qint64 kStopBoundMs = 5000;

// The size reading blocks for kHang or until let go; the copy runs until asked to stop, and
// then the window side, run on the main thread once the reading hangs, has done what it does.
class ReadingThatHangs final : public support::PassThroughFileSystem {
 public:
  explicit ReadingThatHangs(std::function<void()> whileItHangs)
      : whileItHangs_(std::move(whileItHangs)) {}
  ~ReadingThatHangs() override { hang_->answer.release(); }

  std::function<std::int64_t()> WrittenSizeReading(const measure::Destination&) override {
    return [hang = hang_]() -> std::int64_t {
      hang->entered.release();
      hang->answer.try_acquire_for(kHang);
      return -1;
    };
  }

  std::int64_t CopyFile(const measure::Source&, measure::Destination&, std::int64_t) override {
    hang_->entered.acquire();
    hungAt_ = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(qApp, whileItHangs_);
    stopped_.acquire();
    throw measure::ECopyStopped("stopped");
  }

  void StopCopy(measure::Destination&) noexcept override { stopped_.release(); }

  /// Milliseconds since the size reading began to hang.
  qint64 SinceTheHang() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 hungAt_)
        .count();
  }

 private:
  struct Hang {
    std::binary_semaphore entered{0};
    std::binary_semaphore answer{0};
  };
  std::function<void()> whileItHangs_;
  std::shared_ptr<Hang> hang_ = std::make_shared<Hang>();
  std::binary_semaphore stopped_{0};
  // Set on the copy's thread before the window side is posted, read on the main thread after it.
  std::chrono::steady_clock::time_point hungAt_;
};

// Calls the action once the window has drawn itself again after the call.
class AfterARepaint final : public QObject {
 public:
  AfterARepaint(QWidget& window, std::function<void()> action)
      : window_(window), action_(std::move(action)) {
    window_.installEventFilter(this);
    window_.repaint();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint && action_) {
      painted_ = true;
      QMetaObject::invokeMethod(this, std::exchange(action_, nullptr), Qt::QueuedConnection);
    }
    return false;
  }

  bool painted() const { return painted_; }

 private:
  QWidget& window_;
  std::function<void()> action_;
  bool painted_ = false;
};

}  // namespace

class HungReadingTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    QVERIFY(WriteFile(folder_.filePath("source.bin"), QByteArray(4096, 'x')));
  }

  void escStopsTheCopy() {
    std::unique_ptr<AfterARepaint> repaint;
    TFormMain* shown = nullptr;
    std::shared_ptr<ShownBox> box;
    ReadingThatHangs files([&] {
      // Answered within a few seconds of this: a window that waited for the reading fails here.
      box = AnswerNextErrorBox();
      repaint = std::make_unique<AfterARepaint>(
          *shown, [&] { QTest::keyClick(shown->window()->windowHandle(), Qt::Key_Escape); });
    });
    const std::unique_ptr<TFormMain> form = StartedWindow(files, shown);

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QVERIFY(box && box->shown);
    QVERIFY(repaint && repaint->painted());
    QVERIFY2(files.SinceTheHang() < kStopBoundMs, "the window waited for the size reading");
    QVERIFY(form->isVisible());
  }

  void aCloseRequestEndsTheCopyAndClosesTheWindow() {
    std::unique_ptr<AfterARepaint> repaint;
    TFormMain* shown = nullptr;
    ReadingThatHangs files(
        [&] { repaint = std::make_unique<AfterARepaint>(*shown, [&] { shown->close(); }); });
    const std::unique_ptr<TFormMain> form = StartedWindow(files, shown);

    QTest::mouseClick(form->BtnCopy, Qt::LeftButton);

    QVERIFY(repaint && repaint->painted());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), kStopBoundMs);
    QVERIFY2(files.SinceTheHang() < kStopBoundMs, "the window waited for the size reading");
  }

 private:
  std::unique_ptr<TFormMain> StartedWindow(ReadingThatHangs& files, TFormMain*& shown) {
    std::unique_ptr<TFormMain> form = ShowMainWindow(files, clock_);
    if (!form) return form;
    shown = form.get();
    form->EditFrom->SetText(folder_.filePath("source.bin"));
    form->EditTo->SetText(folder_.filePath("copy.bin"));
    return form;
  }

  QTemporaryDir folder_;
  support::ScriptedClock clock_{{0, 250}};
};

int RunHungReadingTest(int argc, char** argv) {
  HungReadingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "hung_reading_test.moc"
