/*
 * Finds the Start Menu program list by walking the registry shell-folder settings in a fixed
 * priority order, falling back to the platform default, and builds the maker's folder path inside
 * it. SStartMenuFolder resolves and creates that folder on its first call and caches the answer.
 * The name helpers turn description text from the pack list into a single file name, and derive a
 * target's working folder from its path alone.
 */
#include "install/shortcuts.h"

#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/system_registry.h"
#include "string_ids.h"

namespace {

constexpr const char* kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct ProgramsSetting {
  SRegistryRoot root;
  const char* key;
  const char* value;
};

// The all-users list is preferred over the user's own.
constexpr ProgramsSetting kProgramsSettings[] = {
    {SRegistryRoot::kCurrentUser, kUserShellFolders, "Common Programs"},
    {SRegistryRoot::kLocalMachine, kUserShellFolders, "Common Programs"},
    {SRegistryRoot::kCurrentUser, kShellFolders, "Common Programs"},
    {SRegistryRoot::kLocalMachine, kShellFolders, "Common Programs"},
    {SRegistryRoot::kCurrentUser, kUserShellFolders, "Programs"},
    {SRegistryRoot::kLocalMachine, kUserShellFolders, "Programs"},
    {SRegistryRoot::kCurrentUser, kShellFolders, "Programs"},
    {SRegistryRoot::kLocalMachine, kShellFolders, "Programs"},
};

// Resolves `path` and creates it when missing; true for an existing folder.
bool ResolveFolder(const SString& path, SFileSpec* spec) {
  if (!spec->Resolve(path)) return false;
  // A missing folder is created, and the final check also rejects a path that exists as a plain
  // file.
  if (!spec->Exists() && !spec->CreateFolder()) return false;
  return spec->Exists() && spec->IsFolder();
}

}  // namespace

bool ReadProgramsFolderSetting(SString* path) {
  // An installation for this user only puts its shortcuts in the user's
  // own list.
  const bool thisUser = CurrentInstallScope() == SInstallScope::kThisUser;
  for (const ProgramsSetting& s : kProgramsSettings) {
    // For this-user installations, only the current user's Programs entries (the fifth and seventh
    // rows) are tried.
    if (thisUser && (s.root != SRegistryRoot::kCurrentUser || SString(s.value) != "Programs")) {
      continue;
    }
    SString value;
    // A value that reads back empty counts as unset, and the search moves on to the next row.
    if (SSystemRegistry::ReadString(s.root, s.key, s.value, &value) && !value.IsEmpty()) {
      *path = value;
      return true;
    }
  }
  return false;
}

bool StartMenuMakerFolderPath(SString* path) {
  SString programs;
  if (!ReadProgramsFolderSetting(&programs) && !DefaultProgramsFolder(&programs)) return false;
  while (programs.GetLength() > 1 && IsPathSeparator(programs[programs.GetLength() - 1])) {
    programs.DropRight(1);
  }
  *path = programs + SString(&kPathSeparator, 1) + SString(kStrMakerFolder);
  return true;
}

bool SStartMenuFolder::Get() {
  // The answer is cached after the first call, including a failure, so later calls never retry
  // even if the settings change.
  if (m_looked) return m_found;
  m_looked = true;
  SString programs;
  if (!ReadProgramsFolderSetting(&programs) && !DefaultProgramsFolder(&programs)) return false;
  SFileSpec list;
  // Each level is resolved on its own, so both the list folder and the maker's folder are created
  // when absent. Any failure leaves m_folder cleared.
  if (ResolveFolder(programs, &list) && list.Child(SString(kStrMakerFolder)) &&
      ResolveFolder(list.GetPath(), &m_folder)) {
    m_found = true;
  } else {
    m_folder.Clear();
  }
  return m_found;
}

SString ShortcutNameFor(const SString& description) {
  SString stem = description;
  for (int i = 0; i < stem.GetLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(stem[i]);
    // Control bytes, path separators and characters invalid in Windows file names become
    // underscores, so ../../evil yields .._.._evil.
    if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      stem.SetAt(i, '_');
    }
  }
  // Blanks are trimmed first, then trailing dots are stripped; .. loses both dots and ends as _.
  stem.Trim();
  while (!stem.IsEmpty() && stem[stem.GetLength() - 1] == '.') stem.DropRight(1);
  if (stem.IsEmpty() || stem == "..") stem = "_";
  return stem + kShortcutExtension;
}

SString ShortcutFileName(const SString& text) {
  SString name = text;
  // Only the extension is replaced: tool.exe becomes tool plus kShortcutExtension.
  name.RemoveExtension();
  return name + kShortcutExtension;
}

SString ShortcutWorkingFolder(const SString& targetPath) {
  // Read from the path alone: the target is named as it will be installed.
  int cut = targetPath.GetLength() - 1;
  while (cut >= 0 && !IsPathSeparator(targetPath[cut])) --cut;
  // A bare name such as run has no separator and so no parent folder.
  if (cut < 0) return SString();
  // A root keeps its separator ("/", "C:\\"): without it "C:" would name
  // the drive's current folder.
  const bool root = cut == 0 || (cut == 2 && targetPath[1] == ':');
  // Examples: /opt/app/run gives /opt/app, /run gives /, and C:\run.exe gives C:\.
  return targetPath.Left(root ? cut + 1 : cut);
}
