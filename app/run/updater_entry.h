// Start-up of the installer from the platform's entry point
// (updater_posix_main.cpp, updater_win32_main.cpp).
//
// Both entry points parse the command line (app/state/options.h), end a bad one
// with its error and the usage text on standard error and the "bad command
// line" exit code, take over the options a hand-off list carries, choose the
// toolkit for the mode (quiet: SHeadlessBackend, nothing on screen) and run
// the application, whose exit status is the run's outcome.
#ifndef ORVA_APP_RUN_UPDATER_ENTRY_H_
#define ORVA_APP_RUN_UPDATER_ENTRY_H_

#include "app/state/options.h"
#include "framework/sstring.h"

// The command-line text for the document `argument`: an absolute path (a
// relative one is taken from `currentFolder`), in double quotes, so that a
// second copy started elsewhere hands over a path the first can open. Empty
// for an empty argument.
SString DocumentCommandLine(const SString& argument, const SString& currentFolder);

// Writes `error` and the usage text, one line each, on standard error;
// answers the exit code of a bad command line.
int ReportBadCommandLine(const SString& error);

// Makes `options` this process's run options: a hand-off list as the
// document adds the options it carries (a restarted copy runs as the one
// that started it); a language they name becomes the texts' language; a
// quiet run gets the toolkit that shows nothing.
// Answers the command-line text for ApplicationMain (the document, quoted).
SString AdoptRunOptions(SRunOptions options);

// Runs the application on `commandLine` (ApplicationMain) and answers its
// exit code; a copy that ends because another installation runs says so on
// standard error.
int RunUpdater(void* instance, const SString& commandLine);

#endif  // ORVA_APP_RUN_UPDATER_ENTRY_H_
