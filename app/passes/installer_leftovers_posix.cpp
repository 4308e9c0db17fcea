#include "app/passes/installer_leftovers.h"

#include "framework/file_spec.h"

bool DeleteInstallerPrograms(const std::vector<SString>& paths) {
  // A running program's file can be unlinked: the program runs on from
  // the open image.
  bool removed = true;
  for (const SString& path : paths) {
    SFileSpec file(path);
    if (!file.IsValid()) {
      removed = false;
    } else if (file.Exists()) {
      removed = !file.IsFolder() && file.Delete(false) && removed;
    }
  }
  return removed;
}
