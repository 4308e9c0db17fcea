#include <windows.h>

#include "app/updater_app.h"
#include "app/updater_entry.h"
#include "framework/application.h"

int RunUpdater(int, char**) { return 1; }

// The installer's entry point on Windows (the C runtime of a GUI program
// calls it). The command line is handed over as Windows gives it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  ApplicationMain(instance, SString(commandLine != nullptr ? commandLine : ""), &CreateUpdaterApp);
  return 1;
}
