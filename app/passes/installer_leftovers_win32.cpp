#include "app/passes/installer_leftovers.h"

#include <windows.h>

#include "framework/file_spec.h"

bool DeleteInstallerProgram(const SString& path) {
  SFileSpec file(path);
  if (!file.IsValid()) return false;
  if (!file.Exists()) return true;
  if (file.IsFolder()) return false;
  if (file.Delete(false)) return true;
  // The running program's file cannot be deleted while it runs: the
  // system deletes it at the next start.
  return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}
