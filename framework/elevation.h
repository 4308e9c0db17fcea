// Starting a program with administrator rights: the way a standard user
// continues an installation in a location only an administrator may write.
//
// Windows: ShellExecuteExA with the "runas" verb; with user account control
// the system asks for consent (or an administrator's password) and the
// program starts elevated. Linux has no such request: the program starts
// with the user's own rights (the offer is made there only by the test
// seam; see app/elevated_relaunch.h).
#ifndef ORVA_FRAMEWORK_ELEVATION_H_
#define ORVA_FRAMEWORK_ELEVATION_H_

#include "framework/sstring.h"

// Starts `program` (a full path) with `argument` as its one argument and
// administrator rights, without waiting for it. True when it started.
// `declined` (may be null) tells whether the user refused the system's
// request for consent.
bool StartElevated(const SString& program, const SString& argument, bool* declined);

// Whether this system can start a program with more rights than the
// running one holds (Windows Vista and later).
bool ElevationAvailable();

#endif  // ORVA_FRAMEWORK_ELEVATION_H_
