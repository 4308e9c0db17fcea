/*
 * Finds the installer's sandbox folder under a scope's shared files folder and removes the
 * installer's own folders there, each only while empty, working from the inside out so that a
 * folder goes only after its children.
 */
#include "app/passes/sandbox_folder.h"

#include <vector>

#include "app/records/journal.h"
#include "app/trust/release_pin.h"
#include "framework/file_spec.h"
#include "framework/platform.h"
#include "install/item_cache.h"
#include "string_ids.h"

bool ScopeSandboxPath(SInstallScope scope, SString* path) {
  if (!SharedFilesBasePath(scope, path)) return false;
  const SString separator(&kPathSeparator, 1);
  *path += separator + SString(kStrMakerFolder) + separator + SString(kStrInternetFolder);
  return true;
}

SString ContainingFolderPath(const SString& path) {
  SString bare = path;
  while (bare.GetLength() > 1 && IsPathSeparator(bare[bare.GetLength() - 1])) bare.DropRight(1);
  // Trailing separators are dropped first, so "/a/b/" becomes "/a/b"; the cut then lands at index
  // 2 and gives "/a", while "/a" gives a cut of 0 and so an empty answer.
  int cut = bare.GetLength() - 1;
  while (cut >= 0 && !IsPathSeparator(bare[cut])) --cut;
  return cut > 0 ? bare.Left(cut) : SString();
}

bool RemoveFolderIfEmpty(const SString& path) {
  SFileSpec folder(path);
  // An invalid spec from an empty path counts as nothing left; any other invalid path fails.
  if (!folder.IsValid()) return !path.IsEmpty();
  if (!folder.Exists()) return true;
  std::vector<SString> children;
  // Only an empty folder goes: Delete would take what is in it too.
  if (!folder.IsFolder() || folder.IsLink() || !folder.ListChildren(&children) ||
      !children.empty()) {
    return false;
  }
  return folder.Delete(false);
}

void RemoveInstallerFoldersIfEmpty(const SString& sandbox) {
  const SString separator(&kPathSeparator, 1);
  RemoveFolderIfEmpty(sandbox + separator + kJournalFolderName);
  RemoveFolderIfEmpty(sandbox + separator + "Uninstall");
  RemoveFolderIfEmpty(sandbox + separator + kItemCacheFolderName);
  RemoveFolderIfEmpty(sandbox + separator + kReleasePinFolderName);
  // The maker's folder is tried only once the sandbox inside it is gone.
  if (RemoveFolderIfEmpty(sandbox)) RemoveFolderIfEmpty(ContainingFolderPath(sandbox));
}
