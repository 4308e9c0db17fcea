// Linux: the user's own folders serve both scopes, and no run needs rights
// beyond the user's.
#include <stdlib.h>

#include "framework/file_system.h"
#include "framework/file_spec.h"
#include "framework/install_scope.h"

bool PlatformHasAdministratorRights() { return false; }

bool UserLocalDataPath(SString* path) {
  SString data;
  if (!file_system::SpecialFolderPath(SFileSpec::kApplicationSupportFolder, &data)) return false;
  *path = WithoutFinalSeparator(data);
  return true;
}

bool ScopesShareFolders() { return true; }
