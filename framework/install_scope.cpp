#include "framework/install_scope.h"

#include "framework/file_spec.h"
#include "framework/platform.h"

namespace {

struct SScopeState {
  bool set = false;
  SInstallScope scope = SInstallScope::kAllUsers;
  int forcedRights = -1;
};

// Process-wide: a process installs in one scope, which the sandbox paths,
// the registry binding and the shortcuts of every layer resolve against;
// it is settled once (command line or the product's records), and only the
// recovery at start switches it, folder by folder, and puts it back.
SScopeState& State() {
  static SScopeState state;
  return state;
}

// Resolves `path` as a folder, creating it when missing.
bool EnsureFolder(const SString& path) {
  SFileSpec folder;
  if (!folder.Resolve(path)) return false;
  if (!folder.Exists() && !folder.CreateFolder()) return false;
  return folder.Refresh() && folder.Exists() && folder.IsFolder();
}

}  // namespace

SInstallScope CurrentInstallScope() {
  const SScopeState& state = State();
  return state.set ? state.scope : DefaultInstallScope();
}

void SetInstallScope(SInstallScope scope) {
  State().set = true;
  State().scope = scope;
}

void ResetInstallScope() { State().set = false; }

bool InstallScopeWasSet() { return State().set; }

SInstallScope DefaultInstallScope() {
  if (ScopesShareFolders()) return SInstallScope::kAllUsers;
  return ProcessHasAdministratorRights() ? SInstallScope::kAllUsers : SInstallScope::kThisUser;
}

SRegistryRoot UninstallEntryRoot(SInstallScope scope) {
  return scope == SInstallScope::kThisUser ? SRegistryRoot::kCurrentUser
                                           : SRegistryRoot::kLocalMachine;
}

const char* InstallScopeName(SInstallScope scope) {
  return scope == SInstallScope::kThisUser ? "per-user" : "all-users";
}

bool InstallScopeFromName(const SString& name, SInstallScope* scope) {
  for (SInstallScope s : {SInstallScope::kAllUsers, SInstallScope::kThisUser}) {
    if (name.CompareNoCase(InstallScopeName(s)) == 0) {
      *scope = s;
      return true;
    }
  }
  return false;
}

bool SharedFilesBasePath(SInstallScope scope, SString* path) {
  path->Empty();
  if (scope == SInstallScope::kThisUser) {
    SString local;
    if (!UserLocalDataPath(&local) || local.IsEmpty()) return false;
    *path = WithoutFinalSeparator(local);
    return true;
  }
  SString common;
  if (SSystemRegistry::ReadWindowsSetting("CommonFilesDir", &common) && !common.IsEmpty()) {
    *path = WithoutFinalSeparator(common);
    return true;
  }
  SString programFiles;
  if (!SSystemRegistry::ReadWindowsSetting("ProgramFilesDir", &programFiles) ||
      programFiles.IsEmpty()) {
    return false;
  }
  *path = WithoutFinalSeparator(programFiles) + kPathSeparator + "Common Files";
  return true;
}

bool ProgramsBasePath(SInstallScope scope, SString* path) {
  path->Empty();
  if (scope == SInstallScope::kThisUser && !ScopesShareFolders()) {
    SString local;
    if (!UserLocalDataPath(&local) || local.IsEmpty()) return false;
    // The user's own programs folder is new on many systems: it is made.
    const SString programs = WithoutFinalSeparator(local) + kPathSeparator + "Programs";
    if (!EnsureFolder(programs)) return false;
    *path = programs;
    return true;
  }
  // The machine's folder is taken as the registry names it; a stale value
  // is the caller's to pass over, not a folder to make.
  SString base;
  if (!SSystemRegistry::ReadWindowsSetting("ProgramFilesDir", &base) || base.IsEmpty()) {
    return false;
  }
  *path = WithoutFinalSeparator(base);
  return true;
}

bool ProcessHasAdministratorRights() {
  const int forced = State().forcedRights;
  if (forced >= 0) return forced != 0;
  return PlatformHasAdministratorRights();
}

void ForceAdministratorRightsForTesting(int answer) { State().forcedRights = answer; }
