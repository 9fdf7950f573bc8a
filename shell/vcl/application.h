// The application object: title, icon, the forms it owns, and the error box.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "shell/vcl/form.h"

namespace vcl {

/// The title an executable gives its application: the file name after the last "/", cut at its
/// first ".", every character after the first in lower case.
QString TitleFromFilePath(const QString& filePath);

/// The program's application object.
///
/// It takes its title from the executable's file name. It owns the forms and data modules it
/// creates and destroys them the last created first; the first form is the main form. Every error
/// that escapes the handling of an event, or a form's creation event, is shown in the error box,
/// captioned with the title, and the program goes on. It announces each change of locale that Qt
/// announces. Qt's own texts (the file dialogs) follow the user's language, and Qt keeps no
/// settings of its own between runs. Where the ending policy ends the session, the open dialogs and
/// boxes are dismissed and the main form is closed, which stops a copy under way first.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  /// The application of this process.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  /// The title: the caption of the error box.
  const QString& Title() const { return title_; }
  /// The first form created, or null.
  TForm* MainForm() const { return mainForm_; }

  /// Creates a form or data module owned by the application and stores it in the reference.
  template <class Component>
  void CreateForm(QPointer<Component>& reference);
  /// Shows the main form and runs the event loop until it closes; returns the exit code.
  int Run();
  /// Destroys the forms and data modules, the last created first.
  void DestroyComponents();

  /// Shows an error that escaped a handler; the active window is active again afterwards.
  void ShowException(const std::exception& error);
  /// Shows an error that no handler caught; the program is to end afterwards.
  void ShowFatalException(const std::exception& error);

  bool notify(QObject* receiver, QEvent* event) override;

 signals:
  /// The user's locale changed.
  void LocaleChanged();

 protected:
  bool event(QEvent* event) override;

 private:
  void RunCreateEvent(TForm& form);
  void EndSession();

  QString title_;
  QTranslator qtTexts_;
  std::vector<std::unique_ptr<QObject>> components_;
  TForm* mainForm_ = nullptr;
  std::unique_ptr<QObject> sessionEnd_;
};

/// The running application object, or null when the application is not ours.
TApplication* Application();

/// Runs a program on an application object of its own: createForms makes its forms and data
/// modules, then the main form is shown and the event loop runs until it closes, then they are
/// destroyed, and Qt is torn down as the ending policy runs teardowns. An error that escapes any of
/// this is shown in the box for an error that no handler caught and gives exit code 1; otherwise
/// the exit code is the loop's.
int RunProgram(int& argc, char** argv, const std::function<void(TApplication&)>& createForms);

template <class Component>
void TApplication::CreateForm(QPointer<Component>& reference) {
  auto owned = std::make_unique<Component>();
  Component* component = owned.get();
  components_.push_back(std::move(owned));
  if constexpr (std::is_base_of_v<TForm, Component>) {
    RunCreateEvent(*component);
    if (mainForm_ == nullptr) mainForm_ = component;
  }
  reference = component;
}

}  // namespace vcl
