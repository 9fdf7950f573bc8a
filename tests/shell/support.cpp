// A shown main window for each test, and answering modal boxes from a timer.
#include "support.h"

#include "shell/rate_curve_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <utility>

// The open empties a file that already exists, so nothing of an older, longer content is left
// behind the new bytes. A failed write returns -1 and a short one fewer bytes than asked; both
// differ from the size and give false.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one give the same result, so a test that must tell them apart has to
// check for the file itself.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

// The creation event comes before the window is shown, so a test never sees a form without it.
// When the window does not become active in time the form is destroyed here and the caller gets
// null, which is why callers verify the pointer first.
std::unique_ptr<TFormMain> Shown(std::unique_ptr<TFormMain> form) {
  form->DoCreate();
  form->show();
  form->activateWindow();
  if (!QTest::qWaitForWindowActive(form.get())) return nullptr;
  return form;
}

}  // namespace

std::unique_ptr<TFormMain> ShowMainWindow() { return Shown(std::make_unique<TFormMain>()); }

std::unique_ptr<TFormMain> ShowMainWindow(measure::FileSystem& fileSystem, measure::Clock& clock) {
  return Shown(std::make_unique<TFormMain>(fileSystem, clock));
}

bool WaitUntilFramed(const QWidget& window) {
  // No window manager runs behind the offscreen platform, so handling the pending events once is
  // all the waiting there is.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    QCoreApplication::processEvents();
    return true;
  }
  // Until the frame is known both rectangles are the same; the first difference shows that the
  // frame has come.
  if (!QTest::qWaitFor([&window] { return window.frameGeometry() != window.geometry(); })) {
    return false;
  }
  // A window may still move once it knows its frame.
  QRect last = window.frameGeometry();
  // Counts readings in a row that match the one before. With a window at A that then moves to B,
  // the readings A, A, B, B, B, B, B, B count 1, 2, 0, 1, 2, 3, 4, 5, and only the last ends the
  // wait.
  int unchanged = 0;
  return QTest::qWaitFor([&] {
    const QRect now = window.frameGeometry();
    unchanged = now == last ? unchanged + 1 : 0;
    last = now;
    return unchanged >= 5;
  });
}

bool NoClickUnderWay(const QWidget& window) {
  // A key press still in the queue may be what starts an animated click. Without this step the
  // check below could find all buttons up before that press had even arrived.
  QCoreApplication::processEvents();
  return QTest::qWaitFor([&window] {
    const QList<QAbstractButton*> buttons = window.findChildren<QAbstractButton*>();
    return std::none_of(buttons.begin(), buttons.end(),
                        [](const QAbstractButton* button) { return button->isDown(); });
  });
}

QString FocusedName(const QWidget& window) {
  // This is the window's own record of its focus child, so it does not depend on the window being
  // the active one.
  const QWidget* focused = window.focusWidget();
  if (focused == nullptr) return QStringLiteral("<none>");
  return focused == &window ? QString() : focused->objectName();
}

namespace {

// Looks once and, finding no visible modal widget, sets a timer to look again. The shared clock
// keeps one start for all these looks, so after 5000 ms the chain ends quietly and the answer is
// never called.
void PollForModal(std::function<void(QWidget*)> answer, std::shared_ptr<QElapsedTimer> since) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal->isVisible()) {
    answer(modal);
  } else if (since->elapsed() < 5000) {
    QTimer::singleShot(10, qApp, [answer, since] { PollForModal(answer, since); });
  }
}

}  // namespace

// Call this before the step that opens the box: a box run with exec() keeps the test waiting until
// it closes, and only timers still run in its event loop. The time limit counts from this call,
// not from the opening of the box.
void AnswerNextModal(std::function<void(QWidget* modal)> answer) {
  auto since = std::make_shared<QElapsedTimer>();
  since->start();
  QTimer::singleShot(0, qApp, [answer, since] { PollForModal(answer, since); });
}

// The outer rectangle is filled in even when the wait failed, so check framed before relying on
// it.
Placement PlacementOf(const QWidget& window) {
  Placement placement;
  placement.framed = WaitUntilFramed(window);
  placement.outer = window.frameGeometry();
  return placement;
}

std::shared_ptr<ShownBox> AnswerNextErrorBox() {
  // Shared by the caller and the pending answer, so the record outlives whichever of them ends
  // first.
  auto shown = std::make_shared<ShownBox>();
  AnswerNextModalOf<QMessageBox>([shown](QMessageBox& box) {
    shown->shown = true;
    shown->caption = box.windowTitle();
    shown->text = box.text();
    shown->icon = box.icon();
    shown->modality = box.windowModality();
    shown->placement = PlacementOf(box);
    for (const QAbstractButton* button : box.buttons()) shown->buttons.append(button->text());
    // Comes last because the click closes the box; everything above is read while it is still
    // open. The box must have a standard OK button.
    box.button(QMessageBox::Ok)->click();
  });
  return shown;
}

QStringList CurveWindowOverlaps(RateCurveWindow& window) {
  QStringList overlaps;
  QList<std::pair<QString, QRect>> boxes;
  // The controls: each needs the room its text takes.
  for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!control->isVisible()) continue;
    const QString name = control->objectName().isEmpty()
                             ? QString::fromLatin1(control->metaObject()->className())
                             : control->objectName();
    const QRect place = control->geometry();
    if (!window.rect().contains(place)) overlaps << name + QStringLiteral(" beyond the window");
    // A label that wraps needs more height the narrower it is, so its height is checked against
    // its present width instead of a fixed minimum.
    if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->wordWrap()) {
      if (label->height() < label->heightForWidth(label->width())) {
        overlaps << name + QStringLiteral(" cut short");
      }
    } else if (control->objectName() != QStringLiteral("CurvePlot") &&
               control->objectName() != QStringLiteral("CurveCopy") &&
               (place.width() < control->minimumSizeHint().width() ||
                place.height() < control->minimumSizeHint().height())) {
      overlaps << name + QStringLiteral(" cut short");
    }
    boxes.push_back({name, place});
  }
  // The picture's texts, within the picture.
  auto* plot = window.findChild<QWidget*>(QStringLiteral("CurvePlot"));
  // Unlike update(), repaint() draws before it returns, so the drawing is done when the text boxes
  // are read.
  plot->repaint();
  QList<std::pair<QString, QRect>> drawn;
  for (const QRect& box : window.PlotTextBoxes()) {
    const QString name = QStringLiteral("a text of the picture at %1,%2").arg(box.x()).arg(box.y());
    if (!plot->geometry().contains(box)) overlaps << name + QStringLiteral(" beyond the picture");
    drawn.push_back({name, box});
  }
  // Starting j after i takes each pair once: three boxes give 0-1, 0-2 and 1-2. Boxes that merely
  // touch do not intersect.
  const auto overlapping = [&overlaps](const QList<std::pair<QString, QRect>>& some) {
    for (qsizetype i = 0; i < some.size(); ++i) {
      for (qsizetype j = i + 1; j < some.size(); ++j) {
        if (some[i].second.intersects(some[j].second)) {
          overlaps << some[i].first + QStringLiteral(" over ") + some[j].first;
        }
      }
    }
  };
  // Controls and drawn texts are compared apart, since every text of the picture lies over the
  // plot control by design.
  overlapping(boxes);
  overlapping(drawn);
  return overlaps;
}
