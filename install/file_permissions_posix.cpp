/*
 * Sets an entry's permission bits with POSIX chmod.
 */
#include "install/file_permissions.h"

#include <sys/stat.h>

bool ApplyEntryPermissions(const SString& path, uint16_t permissions) {
  if (permissions == 0) return true;
  // For example, 0777 masks to 0755.
  const mode_t mode = static_cast<mode_t>(permissions & kInstallablePermissionBits);
  // chmod returns 0 on success; any error gives false.
  return chmod(path.c_str(), mode) == 0;
}
