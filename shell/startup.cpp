// From the entry to the exit code.
#include "shell/startup.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "measure/format_settings.h"
#include "shell/DM1.h"
#include "shell/Main.h"
#include "shell/build_info.h"
#include "shell/display.h"
#include "shell/explain.h"
#include "shell/lifetime/session_end.h"
#include "shell/program_ending.h"
#include "shell/program_resources.h"
#include "shell/terminal.h"
#include "shell/vcl/application.h"
#include "shell/vcl/picture.h"

void PrepareApplication(vcl::TApplication& application) {
  application.setWindowIcon(
      QIcon(QPixmap::fromImage(vcl::XpmResource(QStringLiteral(":/MAINICON")))));
  measure::ReloadFormatSettings();
  QObject::connect(&application, &vcl::TApplication::LocaleChanged, &application,
                   &measure::ReloadFormatSettings);
}

void CreateComponents(vcl::TApplication& application) {
  // The main window's handlers reach for the dialogs, so the module comes first.
  application.CreateForm(DataModule1);
  application.CreateForm(FormMain);
}

int RunLuminaka(int argc, char** argv) {
  // The terminal's questions need no display, so they are answered before Qt looks for one.
  const TerminalLanguage language = CurrentTerminalLanguage();
  if (argc >= 2 && std::string_view(argv[1]) == "--explain") {
    const Explanation explanation = ExplainStorage({argv + 2, argv + argc}, language);
    const bool written = std::fputs(explanation.out.c_str(), stdout) >= 0 &&
                         std::fflush(stdout) == 0 &&
                         std::fputs(explanation.errors.c_str(), stderr) >= 0;
    return written ? explanation.status : 1;
  }
  if (const std::optional<std::string> answer =
          CommandLineAnswer({argv + std::min(argc, 1), argv + argc}, language)) {
    const bool written = std::fputs(answer->c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  // From here on a logout's signal ends the session as it would in the event loop; one that
  // comes before the loop runs is kept for it.
  lifetime::TakeSessionEndSignals();
  vcl::SetEndingPolicy(ProgramEnding());
  try {
    UseDisplayOfSession(NoDisplayText(language));
  } catch (const NoDisplayError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }

  LoadProgramResources();
  // Wayland compositors and X11 task bars find the desktop entry, and its icon, by this name.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
  return vcl::RunProgram(argc, argv, [](vcl::TApplication& application) {
    PrepareApplication(application);
    CreateComponents(application);
    // Runs once the loop has started, after the window was shown.
    QTimer::singleShot(0, &LoadFontAlias);
  });
}
