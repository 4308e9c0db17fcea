/*
 * Applies an entry's masked permission bits through the framework's system-call layer.
 */
#include "install/file_permissions.h"

#include "framework/file_system.h"

bool ApplyEntryPermissions(const SString& path, uint16_t permissions) {
  if (permissions == 0) return true;
  // Masking drops set-ID and others' write bits, so 04777 becomes 0755.
  return file_system::SystemCalls().setPermissions(path.c_str(),
                                                   permissions & kInstallablePermissionBits);
}
