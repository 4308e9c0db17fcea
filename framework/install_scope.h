// The install scope: whom an installation is for, decided once per product.
//
//   all users  the shared files folder under the common files folder, the
//              uninstall entry under the local machine's key, programs under
//              the program files folder, shortcuts in the all-users Start
//              Menu where the registry names one;
//   this user  the shared files folder under the user's local application
//              data folder, the uninstall entry under the current user's
//              key, programs under that folder's "Programs", shortcuts in
//              the user's own Start Menu.
//
// A process with administrator rights (an elevated token; an administrator
// on Windows before user account control) installs for all users, any other
// for itself, unless the command line chooses. An update or an uninstall
// runs in the scope its product was installed in (app/records/uninstall_records.h
// finds it). On Linux every folder is the user's own whichever the scope;
// the registry stand-in keeps the two roots apart, and records go under the
// machine's root unless --per-user is given.
#ifndef ORVA_FRAMEWORK_INSTALL_SCOPE_H_
#define ORVA_FRAMEWORK_INSTALL_SCOPE_H_

#include "framework/sstring.h"
#include "framework/system_registry.h"

enum class SInstallScope {
  kAllUsers,
  kThisUser,
};

// The scope of this process's run: the one set last, else DefaultInstallScope().
SInstallScope CurrentInstallScope();
void SetInstallScope(SInstallScope scope);
// Forgets a scope that was set, so that the default applies again.
void ResetInstallScope();
// Whether a scope was set (by the command line or from a product's records).
bool InstallScopeWasSet();

// All users when the process has administrator rights, else this user. On
// Linux always all users (see above).
SInstallScope DefaultInstallScope();

// The registry root of the scope's uninstall entry: HKLM or HKCU.
SRegistryRoot UninstallEntryRoot(SInstallScope scope);

// Names used on command lines and in hand-off lists: "all-users", "per-user".
const char* InstallScopeName(SInstallScope scope);
// Reads such a name (any letter case); false for another text.
bool InstallScopeFromName(const SString& name, SInstallScope* scope);

// The folder below which the scope's shared files folder (maker's folder,
// "Internet") lives, without its final separator, neither resolved nor
// created: the common files folder ("CommonFilesDir", else "Common Files" in
// "ProgramFilesDir"), or the user's local application data folder. False
// when the system names none.
bool SharedFilesBasePath(SInstallScope scope, SString* path);

// The folder proposed to receive programs for the scope, without its final
// separator: "ProgramFilesDir", or "Programs" in the user's local
// application data folder on Windows (the program files stand-in on Linux);
// the user's folder is created when missing. False when none can be had.
bool ProgramsBasePath(SInstallScope scope, SString* path);

// ---- Administrator rights ----
// Whether this process runs with administrator rights: on Windows Vista and
// later the token's elevation, before it membership of Administrators; false
// on Linux. A test may force the answer.
bool ProcessHasAdministratorRights();
// -1 asks the system again; 0 or 1 is the answer from now on.
void ForceAdministratorRightsForTesting(int answer);

// ---- The platform layer (install_scope_posix.cpp, install_scope_win32.cpp) ----
bool PlatformHasAdministratorRights();
// The user's local application data folder, without its final separator.
bool UserLocalDataPath(SString* path);
// Whether Linux rules apply: one set of folders for both scopes.
bool ScopesShareFolders();

#endif  // ORVA_FRAMEWORK_INSTALL_SCOPE_H_
