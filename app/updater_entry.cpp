#include "app/updater_entry.h"

#include "framework/platform.h"

SString DocumentCommandLine(const SString& argument, const SString& currentFolder) {
  if (argument.IsEmpty()) return SString();
  SString path = argument;
  bool absolute = path[0] == kPathSeparator;
#if defined(_WIN32)
  absolute = absolute || (path.GetLength() > 1 && path[1] == ':');
#endif
  if (!absolute && !currentFolder.IsEmpty()) {
    SString folder = currentFolder;
    if (!folder.EndsWith(SString(kPathSeparator, 1))) folder += kPathSeparator;
    path = folder + path;
  }
  return "\"" + path + "\"";
}
