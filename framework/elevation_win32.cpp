#include <windows.h>
#include <shellapi.h>

#include "framework/elevation.h"
#include "framework/program_starter.h"

bool StartElevated(const SString& program, const SString& argument, bool* declined) {
  if (declined != nullptr) *declined = false;
  const SString parameters = argument.IsEmpty() ? SString() : QuoteCommandLineArgument(argument);
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.IsEmpty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExA(&info)) return true;
  if (declined != nullptr) *declined = GetLastError() == ERROR_CANCELLED;
  return false;
}

bool ElevationAvailable() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
         version.dwMajorVersion >= 6;
}
