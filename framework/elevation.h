// Starting a program with administrator rights: the way a standard user
// continues an installation in a location only an administrator may write.
//
// Windows: ShellExecuteExA with the "runas" verb; with user account control
// the system asks for consent (or an administrator's password) and the
// program starts elevated. Linux has no such request: the program starts
// with the user's own rights (the offer is made there only by the test
// seam; see app/passes/elevated_relaunch.h).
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

// Whether this process holds rights beyond those of the user's ordinary
// processes: on Windows, the full token of a user whose ordinary token is
// limited (user account control), as a copy started through the consent
// request has. Without user account control the user's processes are all
// alike, and Linux never starts one with more rights (the copy that
// continues as administrator is marked in its options instead).
bool ProcessRunsElevated();

#endif  // ORVA_FRAMEWORK_ELEVATION_H_
