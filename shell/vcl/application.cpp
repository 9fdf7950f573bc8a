// Creating, running and ending the application, and the error boxes.
#include "shell/vcl/application.h"

#include <cxxabi.h>
#include <QDialog>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "shell/vcl/control_texts.h"
#include "shell/vcl/ending_policy.h"
#include "shell/vcl/error_box.h"

namespace vcl {
namespace {

// The error's C++ type as written in the source, for the fatal error box.
QString KindOf(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

// Creates the forms, runs the loop and destroys the forms; returns the exit code.
int RunForms(TApplication& application, const std::function<void(TApplication&)>& createForms) {
  try {
    createForms(application);
    const int exitCode = application.Run();
    application.DestroyComponents();
    return exitCode;
  } catch (const std::exception& error) {
    application.ShowFatalException(error);
    return 1;
  }
}

}  // namespace

QString TitleFromFilePath(const QString& filePath) {
  QString name = filePath.mid(filePath.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(TitleFromFilePath(applicationFilePath())) {
  // Qt's file dialog records its history in the user's settings. The program
  // keeps nothing between runs, so those settings point below a file, where
  // nothing can be stored and nothing is found.
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
  if (qtTexts_.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(&qtTexts_);
  }
  sessionEnd_ = Ending().WatchSessionEnd([this] { EndSession(); });
}

TApplication::~TApplication() { DestroyComponents(); }

// The session ends as the main form's closing ends it: the dialogs and boxes
// open over it go first, and a copy under way stops before the form closes.
void TApplication::EndSession() {
  for (QWidget* window : topLevelWidgets()) {
    if (!window->isVisible() || !window->isModal()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      dialog->reject();
    } else {
      window->close();
    }
  }
  if (mainForm_ != nullptr) {
    mainForm_->close();
  } else {
    quit();
  }
}

int TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->show();
  return exec();
}

void TApplication::DestroyComponents() {
  mainForm_ = nullptr;
  while (!components_.empty()) components_.pop_back();
}

void TApplication::RunCreateEvent(TForm& form) {
  try {
    form.DoCreate();
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

void TApplication::ShowException(const std::exception& error) {
  // A widget that holds the mouse would keep it while the box is open.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  const QPointer<QWidget> active = activeWindow();
  ErrorBox box(title_, QString::fromStdString(ErrorBoxText(error.what())), active,
               active != nullptr ? active->screen() : primaryScreen());
  box.exec();
  if (active != nullptr) active->activateWindow();
}

void TApplication::ShowFatalException(const std::exception& error) {
  const QString text = QString::fromUtf8(texts::kFatalErrorText)
                           .arg(applicationFilePath(), KindOf(error),
                                QString::fromStdString(ErrorBoxText(error.what())));
  ErrorBox box(QString::fromUtf8(texts::kFatalErrorCaption), text, nullptr, primaryScreen());
  box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
    return true;
  }
}

bool TApplication::event(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) emit LocaleChanged();
  return QApplication::event(event);
}

TApplication* Application() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

int RunProgram(int& argc, char** argv, const std::function<void(TApplication&)>& createForms) {
  auto application = std::make_unique<TApplication>(argc, argv);
  const int exitCode = RunForms(*application, createForms);
  // Qt's Wayland client can wait without end in its teardown for its event thread (seen when
  // the window closed before the compositor had configured it), so the policy may bound it.
  Ending().TearDown(exitCode, [&application] { application.reset(); });
  return exitCode;
}

}  // namespace vcl
