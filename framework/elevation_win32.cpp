#include <windows.h>
#include <shellapi.h>

#include "framework/elevation.h"
#include "framework/program_starter.h"
#include "framework/wide_text_win32.h"

namespace {

// Named here because the headers offer them only to programs built for
// Vista and later; this program also runs on older systems.
constexpr int kTokenElevationTypeClass = 18;  // TokenElevationType
constexpr DWORD kTokenElevationTypeFull = 2;  // TokenElevationTypeFull

}  // namespace

bool StartElevated(const SString& program, const SString& argument, bool* declined) {
  if (declined != nullptr) *declined = false;
  const SString parameters = argument.IsEmpty() ? SString() : QuoteCommandLineArgument(argument);
  const std::wstring file = Wide(program);
  const std::wstring wideParameters = Wide(parameters);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.IsEmpty() ? nullptr : wideParameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return true;
  if (declined != nullptr) *declined = GetLastError() == ERROR_CANCELLED;
  return false;
}

bool ElevationAvailable() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
         version.dwMajorVersion >= 6;
}

bool ProcessRunsElevated() {
  if (!ElevationAvailable()) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD type = 0;
  DWORD size = 0;
  const auto typeClass = static_cast<TOKEN_INFORMATION_CLASS>(kTokenElevationTypeClass);
  const bool ok = GetTokenInformation(token, typeClass, &type, sizeof(type), &size) != FALSE;
  CloseHandle(token);
  // "Default" is a token without a limited twin: nothing to be above.
  return ok && type == kTokenElevationTypeFull;
}
