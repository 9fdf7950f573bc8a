// From the entry to the exit code.
#include "shell/startup.h"

#include <QGuiApplication>
#include <QTimer>
#include <exception>

#include "shell/DM1.h"
#include "shell/Main.h"
#include "shell/program_resources.h"
#include "shell/vcl/application.h"

int RunLuminaka(int argc, char** argv) {
  LoadProgramResources();
  vcl::TApplication application(argc, argv);
  // Launchers and task bars know the program by its desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral(LUMINAKA_DESKTOP_ENTRY_ID));
  try {
    // The main window's handlers reach for the dialogs, so the module comes first.
    application.CreateForm(DataModule1);
    application.CreateForm(FormMain);
    // Runs once the loop has started, after the window was shown.
    QTimer::singleShot(0, &LoadFontAlias);
    const int exitCode = application.Run();
    application.DestroyComponents();
    return exitCode;
  } catch (const std::exception& error) {
    application.ShowFatalException(error);
    return 1;
  }
}
