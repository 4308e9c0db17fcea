#include "install/file_times.h"

#include <windows.h>

namespace {

// Local calendar fields of `date` with `milliseconds`, as a UTC file time.
bool ToUtcFileTime(SDateTime date, int milliseconds, FILETIME* out) {
  const SDateFields f = DateTimeToFields(date);
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(f.year);
  st.wMonth = static_cast<WORD>(f.month);
  st.wDay = static_cast<WORD>(f.day);
  st.wHour = static_cast<WORD>(f.hour);
  st.wMinute = static_cast<WORD>(f.minute);
  st.wSecond = static_cast<WORD>(f.second);
  st.wMilliseconds = static_cast<WORD>(milliseconds);
  FILETIME local;
  if (!SystemTimeToFileTime(&st, &local)) return false;
  return LocalFileTimeToFileTime(&local, out) != 0;
}

}  // namespace

bool SetFileTimesWithMilliseconds(const SString& path, SDateTime creation,
                                  SDateTime modification, int milliseconds) {
  FILETIME created, written;
  if (!ToUtcFileTime(creation, milliseconds, &created) ||
      !ToUtcFileTime(modification, milliseconds, &written)) {
    return false;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = SetFileTime(file, &created, nullptr, &written);
  CloseHandle(file);
  return ok != 0;
}

int ModificationMilliseconds(const SString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) {
    return -1;
  }
  return st.wMilliseconds;
}
