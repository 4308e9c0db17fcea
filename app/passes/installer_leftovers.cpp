#include "app/passes/installer_leftovers.h"

#include <vector>

#include "app/passes/installer_state.h"
#include "framework/file_spec.h"
#include "framework/install_scope.h"
#include "framework/platform.h"
#include "install/item_cache.h"
#include "registry/installed_registry.h"

namespace {

// The sandbox folder of the run's scope ("Internet" in the maker's folder),
// whether or not it exists: looked up without making it.
SString SandboxPath() {
  std::vector<SString> programs = InstallerProgramPaths();
  return programs.empty() ? SString() : ContainingFolderPath(programs.front());
}

}  // namespace

SString RemoveRequestText(unsigned long process, SInstallScope scope,
                          const std::vector<SString>& names) {
  SString text;
  text.Format("/remove|%lu|%s", process, InstallScopeName(scope));
  for (const SString& name : names) text += SString("|") + name;
  return text;
}

bool RemoveInstallerWhenUnused() {
  const SString sandbox = SandboxPath();
  SFileSpec sandboxFolder(sandbox);
  bool removed = true;
  if (sandboxFolder.Exists() && sandboxFolder.IsFolder()) {
    if (!RegistryRecordsNothing()) return false;
    removed = DeleteInstallerPrograms(InstallerProgramPaths());
    if (!DeleteRegistryIfEmpty()) return false;
    // Records kept for a pass that never finished serve no product now.
    RemoveItemCaches(sandbox + SString(&kPathSeparator, 1) + kItemCacheFolderName);
    RemoveInstallerFoldersIfEmpty(sandbox);
  }
  // The maker's folder that holds the sandbox folder, also where a run cut
  // short took the sandbox folder away but not it.
  if (!sandbox.IsEmpty() && !SFileSpec(sandbox).Exists()) {
    RemoveFolderIfEmpty(ContainingFolderPath(sandbox));
  }
  // The private hand-off folder (made at start) while no list waits in it;
  // the shared temporary folder (Windows) is no folder of the installer's
  // own.
  SFileSpec handOff;
  SFileSpec temporary;
  if (handOff.GetSpecialFolder(SFileSpec::kHandOffFolder) &&
      !(temporary.GetSpecialFolder(SFileSpec::kTemporaryFolder) && temporary.Equals(handOff))) {
    RemoveFolderIfEmpty(handOff.GetPath());
  }
  return removed;
}
