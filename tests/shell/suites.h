// The test suites of the window shell, each run by QTest in turn.
#pragma once

int RunAccessibilityTest(int argc, char** argv);
int RunApplicationTest(int argc, char** argv);
int RunWindowTest(int argc, char** argv);
int RunKeyboardTest(int argc, char** argv);
int RunCopyTest(int argc, char** argv);
int RunCurveTest(int argc, char** argv);
int RunPickerTest(int argc, char** argv);
int RunDropTest(int argc, char** argv);
int RunHandlerTest(int argc, char** argv);
int RunHungReadingTest(int argc, char** argv);
int RunBusyTest(int argc, char** argv);
int RunTerminalTest(int argc, char** argv);
