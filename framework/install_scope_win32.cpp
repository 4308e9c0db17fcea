// Windows: administrator rights from the process token, the user's local
// application data folder from the shell.
#include <windows.h>
#include <shlobj.h>

#include "framework/install_scope.h"
#include "framework/wide_text_win32.h"

namespace {

// Named here because the headers offer them only to programs built for
// Vista and later; this program also runs on older systems.
constexpr int kTokenElevationClass = 20;  // TokenElevation
struct STokenElevation {
  DWORD tokenIsElevated;
};

// Before user account control: whether the token holds the Administrators
// group, enabled.
bool IsAdministratorsMember() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

bool HasUserAccountControl() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
         version.dwMajorVersion >= 6;
}

}  // namespace

bool PlatformHasAdministratorRights() {
  if (!HasUserAccountControl()) return IsAdministratorsMember();
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  STokenElevation elevation = {};
  DWORD size = 0;
  const bool ok = GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(kTokenElevationClass),
                                      &elevation, sizeof(elevation), &size) != FALSE;
  CloseHandle(token);
  return ok && elevation.tokenIsElevated != 0;
}

bool UserLocalDataPath(SString* path) {
  wchar_t buffer[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buffer) !=
      S_OK) {
    return false;
  }
  *path = Utf8Text(buffer);
  return !path->IsEmpty();
}

bool ScopesShareFolders() { return false; }
