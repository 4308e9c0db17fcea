// The temporary folder on Windows, from the system, as the installer finds it.
#include <windows.h>

#include "demo/app/temp_folder.h"

namespace demo_app {

std::string TemporaryFolder() {
  char path[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof(path), path);
  std::string folder;
  if (length != 0 && length < sizeof(path)) {
    folder.assign(path, length);
  } else {
    // The installer falls back on the Windows folder the same way.
    const UINT windows = GetWindowsDirectoryA(path, sizeof(path));
    if (windows == 0 || windows >= sizeof(path)) return std::string();
    folder.assign(path, windows);
  }
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace demo_app
