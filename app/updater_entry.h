// Start-up of the installer from the platform's entry point.
#ifndef ORVA_APP_UPDATER_ENTRY_H_
#define ORVA_APP_UPDATER_ENTRY_H_

#include "framework/sstring.h"

// Linux: runs the installer on argv[1] (the one document) and answers the
// exit status: 0 when no error text was shown, 1 otherwise.
int RunUpdater(int argc, char** argv);

// Windows: runs the installer with the module `instance` and the command
// line as Windows gives it. Answers 1, as the Windows entry point does.
int RunUpdaterWithCommandLine(void* instance, const char* commandLine);

// The command-line text for the document `argument`: an absolute path (a
// relative one is taken from `currentFolder`), in double quotes, so that a
// second copy started elsewhere hands over a path the first can open.
SString DocumentCommandLine(const SString& argument, const SString& currentFolder);

#endif  // ORVA_APP_UPDATER_ENTRY_H_
