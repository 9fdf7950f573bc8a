// Runs every suite of the window shell inside one application object, like the program's.
#include <cstdio>

#include "shell/program_ending.h"
#include "shell/program_resources.h"
#include "shell/startup.h"
#include "shell/vcl/application.h"
#include "suites.h"

int main(int argc, char** argv) {
  LoadProgramResources();
  vcl::SetEndingPolicy(ProgramEnding());
  vcl::TApplication application(argc, argv);
  PrepareApplication(application);
  // The program loads it as soon as its window is shown.
  LoadFontAlias();
  int failed = 0;
  const auto suites = {RunApplicationTest, RunWindowTest,   RunAccessibilityTest,
                       RunKeyboardTest,    RunCopyTest,     RunPickerTest,
                       RunDropTest,        RunHandlerTest,  RunBusyTest,
                       RunHungReadingTest, RunTerminalTest, RunCurveTest};
  for (const auto suite : suites) failed += suite(argc, argv);
  // The program ends itself with exit code 0 where it abandons stuck work; a suite that ended
  // that way never gets here, and the test runner wants this line.
  std::printf("shell suites: %zu ran, %d failed\n", suites.size(), failed);
  return failed == 0 ? 0 : 1;
}
