/*
 * Starts the installer from a POSIX main, passing only the first argument on as the document
 * command line.
 */
#include <limits.h>
#include <unistd.h>

#include "app/updater_app.h"
#include "app/updater_entry.h"
#include "framework/application.h"

int RunUpdater(int argc, char** argv) {
  SString commandLine;
  if (argc > 1) {
    char cwd[PATH_MAX];
    // When getcwd fails, the folder is empty and a relative argument stays unjoined.
    SString folder = getcwd(cwd, sizeof(cwd)) != nullptr ? SString(cwd) : SString();
    commandLine = DocumentCommandLine(argv[1], folder);
  }
  return ApplicationMain(nullptr, commandLine, &CreateUpdaterApp);
}

// Windows only; the Linux program starts from main.
int RunUpdaterWithCommandLine(void*, const char*) { return 1; }
