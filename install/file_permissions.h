// Permission bits of installed files.
//
// A pack list entry may carry POSIX permission bits ("permissions"): on
// POSIX they decide above all whether an installed program can be run. Only
// the read, write and execute bits of the owner and the read and execute
// bits of group and others are taken: an archive never makes a file
// set-user-ID, set-group-ID or writable by others. Windows keeps no such
// bits, and there the call does nothing.
#ifndef ORVA_INSTALL_FILE_PERMISSIONS_H_
#define ORVA_INSTALL_FILE_PERMISSIONS_H_

#include <cstdint>

#include "framework/sstring.h"

// The bits an entry's `permissions` may set.
constexpr uint16_t kInstallablePermissionBits = 0755;

// Gives the existing file `path` the entry's permission bits (masked with
// kInstallablePermissionBits). An entry without bits (0) keeps the file as
// it was created. False when the bits could not be set.
bool ApplyEntryPermissions(const SString& path, uint16_t permissions);

#endif  // ORVA_INSTALL_FILE_PERMISSIONS_H_
