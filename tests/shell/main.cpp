// Runs every suite of the window shell inside one application object, like the program's.
#include "shell/program_resources.h"
#include "shell/startup.h"
#include "shell/vcl/application.h"
#include "suites.h"

int main(int argc, char** argv) {
  LoadProgramResources();
  vcl::TApplication application(argc, argv);
  PrepareApplication(application);
  // The program loads it as soon as its window is shown.
  LoadFontAlias();
  int failed = 0;
  for (const auto suite :
       {RunApplicationTest, RunWindowTest, RunAccessibilityTest, RunKeyboardTest, RunCopyTest,
        RunPickerTest, RunDropTest, RunHandlerTest, RunBusyTest, RunTerminalTest}) {
    failed += suite(argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
