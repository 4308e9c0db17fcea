#include "app/passes/installer_leftovers.h"

#include "framework/file_spec.h"

bool DeleteInstallerProgram(const SString& path) {
  // A running program's file can be unlinked: the program runs on from
  // the open image.
  SFileSpec file(path);
  if (!file.IsValid()) return false;
  if (!file.Exists()) return true;
  return !file.IsFolder() && file.Delete(false);
}
