#include "install/item_cache.h"

#include <windows.h>

bool MakePrivateCacheFolder(const SString& path) {
  // The sandbox folders are the user's own (LOCALAPPDATA) or writable by
  // administrators only (Common Files): what is checked is that the folder
  // is a real one and no link to a folder elsewhere.
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
