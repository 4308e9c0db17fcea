/*
 * Reads the milliseconds of a file's last write time on Windows, after converting it to local
 * time, since installed dates are set from local values.
 */
#include "install/file_times.h"

#include <windows.h>

#include "framework/wide_text_win32.h"
int ModificationMilliseconds(const SString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) {
    return -1;
  }
  return st.wMilliseconds;
}
