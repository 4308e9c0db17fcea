// The Windows installer's entry point: the command line as Windows gives it
// (one document, quoted or bare). Answers 1, as the Windows entry point does.
#include "app/updater_app.h"
#include "framework/application.h"

// WinMain, declared without the system headers: the C runtime of a GUI
// program calls it.
struct HINSTANCE__;
extern "C" int __stdcall WinMain(HINSTANCE__* instance, HINSTANCE__*, char* commandLine, int) {
  ApplicationMain(instance, SString(commandLine != nullptr ? commandLine : ""), &CreateUpdaterApp);
  return 1;
}
