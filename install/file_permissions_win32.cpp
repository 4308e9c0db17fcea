#include "install/file_permissions.h"

// Windows files carry no POSIX permission bits.
bool ApplyEntryPermissions(const SString& /*path*/, uint16_t /*permissions*/) { return true; }
