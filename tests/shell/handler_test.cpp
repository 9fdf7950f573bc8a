// The boundary around the forms' handlers: an error stops there, is shown in the error box, and
// Qt finishes delivering the event that ran the handler.
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <new>
#include <stdexcept>

#include "measure/errors.h"
#include "shell/vcl/bit_btn.h"
#include "shell/vcl/form.h"
#include "shell/vcl/handler.h"
#include "suites.h"
#include "support.h"

namespace {

using Throw = std::function<void()>;

// A form whose one handler throws what it is told to.
class ThrowingForm : public vcl::TForm {
 public:
  explicit ThrowingForm(Throw error)
      : vcl::TForm(QSize(200, 100), QSize()), error_(std::move(error)) {
    Button = new vcl::TBitBtn(this);
    Button->SetCaption(QStringLiteral("押す"));
    Button->setGeometry(10, 10, 80, 25);
    vcl::ConnectHandler(Button, &QAbstractButton::clicked, this, &ThrowingForm::ButtonClick);
  }

  void ButtonClick() { error_(); }

  vcl::TBitBtn* Button;

 private:
  Throw error_;
};

}  // namespace

Q_DECLARE_METATYPE(Throw)

class HandlerTest : public QObject {
  Q_OBJECT

 private slots:
  void errorStopsAtTheBoundary_data() {
    QTest::addColumn<Throw>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("our error") << Throw([] {
      throw measure::EFOpenError("ファイル a は開けません");
    }) << "ファイル a は開けません.";
    QTest::newRow("a standard error")
        << Throw([] { throw std::invalid_argument("bad argument"); }) << "bad argument.";
    QTest::newRow("out of memory") << Throw([] { throw std::bad_alloc(); }) << "std::bad_alloc.";
  }

  void errorStopsAtTheBoundary() {
    QFETCH(Throw, error);
    QFETCH(QString, text);
    ThrowingForm form(error);
    // Connected after the handler: it runs only if the signal's delivery was not cut short.
    QSignalSpy afterTheHandler(form.Button, &QAbstractButton::clicked);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    const std::shared_ptr<ShownBox> box = AnswerNextErrorBox();
    QTest::mouseClick(form.Button, Qt::LeftButton);

    QVERIFY(box->shown);
    QCOMPARE(box->text, text);
    QCOMPARE(afterTheHandler.count(), 1);
    QVERIFY(!form.Button->isDown());
  }
};

int RunHandlerTest(int argc, char** argv) {
  HandlerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "handler_test.moc"
