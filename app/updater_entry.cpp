#include "app/updater_entry.h"

#include "framework/platform.h"

// Turns a document argument into a quoted absolute path, joining a relative one to the current
// folder.
SString DocumentCommandLine(const SString& argument, const SString& currentFolder) {
  if (argument.IsEmpty()) return SString();
  SString path = argument;
  if (!IsAbsolutePathText(path.c_str(), path.GetLength()) && !currentFolder.IsEmpty()) {
    SString folder = currentFolder;
    // A separator is added only when missing: "/tmp" and "a.desc" give "/tmp/a.desc".
    if (!IsPathSeparator(folder[folder.GetLength() - 1])) folder += kPathSeparator;
    path = folder + path;
  }
  return "\"" + path + "\"";
}
