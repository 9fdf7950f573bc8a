// From the entry to the exit code.
#include "shell/startup.h"

#include "shell/DM1.h"
#include "shell/Main.h"
#include "shell/program_resources.h"

void CreateComponents(vcl::TApplication& application) {
  // The main window's handlers reach for the dialogs, so the module comes first.
  application.CreateForm(DataModule1);
  application.CreateForm(FormMain);
}

int RunLuminaka(int argc, char** argv) {
  LoadProgramResources();
  return vcl::RunProgram(argc, argv, CreateComponents);
}
