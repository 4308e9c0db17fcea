#include "app/state/location.h"

#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/temporary_files.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

namespace {

// The folder that holds the product's recorded install (the record names
// the product's own folder).
bool RecordedLocation(const SString& productCode, SFileSpec* location) {
  if (productCode.IsEmpty() || !OpenRegistry(false)) return false;
  SFileSpec recorded;
  bool found = GetInstall(productCode, &recorded) && recorded.ToParent();
  CloseRegistry();
  if (found) *location = recorded;
  return found && IsUsableFolder(*location);
}

// The programs folder of the run's install scope: the machine's program
// files folder, or the user's own.
bool ProgramFilesLocation(SFileSpec* location) {
  SString path;
  if (!ProgramsBasePath(CurrentInstallScope(), &path)) return false;
  return location->Resolve(path) && IsUsableFolder(*location);
}

// The root of the volume that holds the system folder.
bool SystemDriveLocation(SFileSpec* location) {
  SFileSpec system;
  if (!system.GetSpecialFolder(SFileSpec::kSystemFolder)) return false;
  SString root = system.DriveRoot();
  return !root.IsEmpty() && location->Resolve(root) && IsUsableFolder(*location);
}

}  // namespace

bool IsUsableFolder(const SFileSpec& folder) {
  return folder.IsValid() && folder.Exists() && folder.IsFolder();
}

bool ProposeInstallLocation(const SRunState& state, SFileSpec* location) {
  if (IsUsableFolder(state.installLocation)) {
    *location = state.installLocation;
    return true;
  }
  if (RecordedLocation(state.product.code, location) || ProgramFilesLocation(location) ||
      SystemDriveLocation(location)) {
    return true;
  }
  location->Clear();
  return false;
}

bool IsVolumeRoot(const SFileSpec& location) {
  SFileSpec parent = location;
  if (!parent.ToParent()) return true;
  SString root = location.DriveRoot();
  return !root.IsEmpty() && SFileSpec(root).Equals(location);
}

SString VolumeName(const SFileSpec& item) {
  SString root = item.DriveRoot();
  return root.IsEmpty() ? item.GetPath() : root;
}

SString LocationSentence(const SFileSpec& location, const SString& topItemName,
                         bool topItemIsFolder) {
  SString itemWord(topItemIsFolder ? kStrDirectory : kStrFile);
  if (IsVolumeRoot(location)) {
    return SString::Substitute(SString(kStrLocationOnDrive), itemWord, topItemName,
                               VolumeName(location));
  }
  // A location made only at Install is named as the folder it will be.
  SString folder = location.GetPath();
  if (!folder.IsEmpty() && !IsPathSeparator(folder[folder.GetLength() - 1])) {
    folder += kPathSeparator;
  }
  return SString::Substitute(SString(kStrLocationInFolder), itemWord, topItemName, folder);
}

bool IsWritableFolder(const SFileSpec& folder) {
  if (!IsUsableFolder(folder)) return false;
  SString name;
  if (!folder.MakeUniqueName(&name, ".tmp")) return false;
  SFileSpec probe = folder;
  if (!probe.Child(name.c_str()) || !NoteTemporaryFile(probe.GetPath()) ||
      !probe.CreateEmptyFile()) {
    return false;
  }
  probe.Refresh();
  probe.Delete(false);
  return true;
}

bool IsWritableLocation(const SFileSpec& location) {
  if (location.Exists()) return IsWritableFolder(location);
  SFileSpec parent = location;
  return location.IsValid() && parent.ToParent() && IsWritableFolder(parent);
}

bool PrepareChosenLocation(const SString& path, std::vector<SString>* made) {
  const SString bare = WithoutFinalSeparator(path);
  int cut = bare.GetLength() - 1;
  while (cut >= 0 && !IsPathSeparator(bare[cut])) --cut;
  if (cut < 0) return false;
  // The parent of a folder at the root keeps its separator ("/", "C:\").
  const SString parent = bare.Left(cut == 0 || bare[cut - 1] == ':' ? cut + 1 : cut);
  return SFileSpec(parent).Exists() || MakeMissingFolders(parent, made);
}

void RemoveFoldersLeftEmpty(std::vector<SString>* made) {
  for (auto it = made->rbegin(); it != made->rend(); ++it) {
    SFileSpec folder(*it);
    std::vector<SString> children;
    // Only an empty folder goes: Delete would take what is in it too.
    if (folder.Exists() && folder.IsFolder() && folder.ListChildren(&children) &&
        children.empty()) {
      folder.Delete(false);
    }
  }
  made->clear();
}
