/*
 * Collects the paths the installer treats as its own and keeps the per-product item caches in the
 * sandbox folder of the run's scope. Every path list goes through AddOnce, so a path reachable
 * under two scopes or names appears once. OpenItemCache makes the item cache folder before opening
 * a product's cache in it and caps how far the cache may grow. ChosenFilesetsAvoidInstallerState
 * joins the state and program lists and checks each selected fileset against them.
 */
#include "app/passes/installer_state.h"

#include <algorithm>

#include "app/records/journal.h"
#include "app/passes/run_journal.h"
#include "app/trust/release_pin.h"
#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "install/destination_folders.h"
#include "install/item_cache.h"
#include "packlist/pack_entry.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

namespace {

SString Separator() { return SString(&kPathSeparator, 1); }

// Empty paths are dropped. Two paths count as the same only when each lies in the other, so a
// folder and a file inside it are both kept.
void AddOnce(std::vector<SString>* paths, const SString& path) {
  if (path.IsEmpty()) return;
  for (const SString& known : *paths) {
    if (PathLiesIn(known, path) && PathLiesIn(path, known)) return;
  }
  paths->push_back(path);
}

// The hand-off folder, unless it is the shared temporary folder.
SString OwnHandOffFolder() {
  // Empty when the hand-off folder cannot be had, or when it is the temporary folder.
  SFileSpec handOff;
  SFileSpec temporary;
  if (!handOff.GetSpecialFolder(SFileSpec::kHandOffFolder) ||
      (temporary.GetSpecialFolder(SFileSpec::kTemporaryFolder) && temporary.Equals(handOff))) {
    return SString();
  }
  return WithoutFinalSeparator(handOff.GetPath());
}

}  // namespace

std::vector<SString> InstallerStatePaths() {
  std::vector<SString> paths;
  // The registry file's leaf name is also guarded inside each scope's sandbox folder, whichever
  // scope the registry file itself belongs to.
  SString registryLeaf;
  const SString registryFile = RegistryFilePath();
  if (!registryFile.IsEmpty()) registryLeaf = SFileSpec(registryFile).GetName();
  // A scope without a sandbox folder adds nothing, so the list may hold entries for one scope
  // only.
  for (const SInstallScope scope : {SInstallScope::kAllUsers, SInstallScope::kThisUser}) {
    SString sandbox;
    if (!ScopeSandboxPath(scope, &sandbox)) continue;
    AddOnce(&paths, sandbox + Separator() + kJournalFolderName);
    // The uninstall folder (app/records/uninstall_records.h).
    AddOnce(&paths, sandbox + Separator() + "Uninstall");
    AddOnce(&paths, sandbox + Separator() + kItemCacheFolderName);
    // The release metadata pins (app/trust/release_pin.h).
    AddOnce(&paths, sandbox + Separator() + kReleasePinFolderName);
    if (!registryLeaf.IsEmpty()) AddOnce(&paths, sandbox + Separator() + registryLeaf);
  }
  AddOnce(&paths, registryFile);
  AddOnce(&paths, SystemRegistryStoreFile());
  AddOnce(&paths, OwnHandOffFolder());
  return paths;
}

std::vector<SString> UserStatePaths() {
  std::vector<SString> paths;
  SString sandbox;
  if (ScopeSandboxPath(SInstallScope::kThisUser, &sandbox)) AddOnce(&paths, sandbox);
  AddOnce(&paths, OwnHandOffFolder());
  AddOnce(&paths, SystemRegistryStoreFile());
  return paths;
}

std::vector<SString> InstallerProgramPaths() {
  std::vector<SString> paths;
  SString sandbox;
  if (!ScopeSandboxPath(CurrentInstallScope(), &sandbox)) return paths;
  // Always two entries, updater then rename helper, whether or not they exist; empty when the
  // run's scope has no sandbox folder.
  for (const int name : {kStrUpdaterProgram, kStrRenameProgram}) {
    paths.push_back(sandbox + Separator() + SString(name));
  }
  return paths;
}

namespace {

// The folder of every product's item cache in the sandbox folder of the
// run's scope.
SString ItemCacheRootPath() {
  SString sandbox;
  if (!ScopeSandboxPath(CurrentInstallScope(), &sandbox)) return SString();
  return sandbox + Separator() + kItemCacheFolderName;
}

}  // namespace

SString ItemCacheFolderPath(const SString& productCode) {
  const SString root = ItemCacheRootPath();
  // Either failure gives an empty path, which callers take as "no cache".
  if (!IsSafeEntryName(productCode) || root.IsEmpty()) return SString();
  return root + Separator() + productCode;
}

bool OpenItemCache(const SString& productCode, int64_t neededBytes, SItemCache* cache) {
  const SString folder = ItemCacheFolderPath(productCode);
  if (folder.IsEmpty() || !MakePrivateCacheFolder(ItemCacheRootPath()) ||
      !cache->Open(folder, true)) {
    return false;
  }
  // What it holds already stays: replaying it takes no new room.
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  uint32_t unit = 1;
  uint64_t spare = static_cast<uint64_t>(SItemCache::kDefaultLimitBytes);
  // If the free space cannot be read, the default bound alone caps the growth. Example: the cache
  // holds 100 MB, the volume has 1 GB free and 900 MB is needed, so spare is 100 MB (when the
  // default is larger) and the limit becomes at most 200 MB.
  if (SFileSpec(folder).GetFreeSpace(&freeBytes, &totalBytes, &unit)) {
    // A negative need counts as zero; free space at or below the need leaves spare at zero, so the
    // limit is what the cache already holds.
    const uint64_t needed = neededBytes > 0 ? static_cast<uint64_t>(neededBytes) : 0;
    spare = std::min(spare, freeBytes > needed ? freeBytes - needed : 0);
  }
  cache->SetLimit(std::min(cache->limitBytes(), cache->totalBytes() + static_cast<int64_t>(spare)));
  return true;
}

void RemoveItemCache(const SString& productCode) {
  const SString folder = ItemCacheFolderPath(productCode);
  SItemCache cache;
  if (folder.IsEmpty() || !cache.Open(folder, false)) return;
  cache.Clear();
  RunLog(SString::Substitute(SString(kStrLogItemCacheCleared), folder));
  // The item cache folder goes while no other product has a cache there.
  file_system::SystemCalls().removeFolder(ItemCacheRootPath().c_str());
}

bool ChosenFilesetsAvoidInstallerState(const SRunState& state) {
  std::vector<SString> guarded = InstallerStatePaths();
  const std::vector<SString> programs = InstallerProgramPaths();
  // The program files are guarded and also passed on their own, so placing them as files passes
  // the check while anything else at those paths fails it.
  guarded.insert(guarded.end(), programs.begin(), programs.end());
  SDestinationFolders folders(state.installLocation);
  for (const SOfferedFileset& offered : state.filesets) {
    if (!offered.selected || !offered.fileset) continue;
    const SString reached = folders.FirstGuardedPlacement(*offered.fileset, guarded, programs);
    // The check stops at the first selected fileset that reaches guarded state.
    if (!reached.IsEmpty()) {
      RunLogError(SString::Substitute(SString(kStrLogListReachesState), reached));
      return false;
    }
  }
  return true;
}
