// Start-up of the installer from the platform's entry point
// (updater_posix_main.cpp, updater_win32_main.cpp).
#ifndef ORVA_APP_UPDATER_ENTRY_H_
#define ORVA_APP_UPDATER_ENTRY_H_

#include "framework/sstring.h"

// The command-line text for the document `argument`: an absolute path (a
// relative one is taken from `currentFolder`), in double quotes, so that a
// second copy started elsewhere hands over a path the first can open. Empty
// for an empty argument.
SString DocumentCommandLine(const SString& argument, const SString& currentFolder);

#endif  // ORVA_APP_UPDATER_ENTRY_H_
