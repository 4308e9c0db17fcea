// Dates of installed files.
//
// Installed files carry their pack list dates with milliseconds set to 100,
// so that a file the installer placed can be told from one copied with the
// same whole-second dates. The dates, milliseconds included, are set in one
// call of the file system seam (so tests can make it fail).
#ifndef ORVA_INSTALL_FILE_TIMES_H_
#define ORVA_INSTALL_FILE_TIMES_H_

#include "framework/date_time.h"
#include "framework/sstring.h"

// The milliseconds every installed file's dates carry.
constexpr int kInstalledMilliseconds = 100;

// Sets the creation (where the system keeps one) and modification dates of
// the existing file `path` from local SDateTime values, with
// kInstalledMilliseconds. False when either step fails.
bool SetInstalledFileTimes(const SString& path, SDateTime creation, SDateTime modification);

// The milliseconds of the file's modification time; -1 when it cannot be
// read. For tests and checks.
int ModificationMilliseconds(const SString& path);

#endif  // ORVA_INSTALL_FILE_TIMES_H_
