/*
 * Runs the updater app on a Windows command line, null read as empty; both entry points return 1.
 */
#include "app/updater_app.h"
#include "app/updater_entry.h"
#include "framework/application.h"

int RunUpdater(int, char**) { return 1; }

int RunUpdaterWithCommandLine(void* instance, const char* commandLine) {
  ApplicationMain(instance, SString(commandLine != nullptr ? commandLine : ""), &CreateUpdaterApp);
  return 1;
}
