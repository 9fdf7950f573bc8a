// The entry of luminaka, the file-copy speed meter.
#include "shell/startup.h"

int main(int argc, char** argv) { return RunLuminaka(argc, argv); }
