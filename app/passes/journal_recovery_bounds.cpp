#include "app/passes/journal_recovery_bounds.h"

#include <vector>

#include "app/passes/installer_state.h"
#include "app/state/options.h"
#include "app/passes/run_journal.h"
#include "framework/elevation.h"
#include "framework/file_spec.h"
#include "framework/install_scope.h"
#include "framework/platform.h"
#include "install/shortcuts.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

namespace {

// The folder that holds `path`, or empty.
SString ParentOf(const SString& path) {
  const SString bare = WithoutFinalSeparator(path);
  for (int i = bare.GetLength() - 1; i > 0; --i) {
    if (IsPathSeparator(bare[i])) return bare.Left(i);
  }
  return SString();
}

// A name the installer gives its temporary files: the eight digits of the
// unique-name counter and ".tmp" (SFileSpec::MakeUniqueName).
bool IsTemporaryName(const SString& path) {
  const SString bare = WithoutFinalSeparator(path);
  const int cut = bare.ReverseFind(kPathSeparator);
  const SString leaf = cut < 0 ? bare : bare.Mid(cut + 1);
  if (leaf.GetLength() != 12 || !leaf.EndsWith(".tmp", false)) return false;
  for (int i = 0; i < 8; ++i) {
    if (leaf[i] < '0' || leaf[i] > '9') return false;
  }
  return true;
}

// A plain absolute path: no relative, empty, "." or ".." component.
bool IsPlainPath(const SString& path) { return PathLiesIn(path, path); }

// A root a journal names may be an install location: a plain absolute
// folder below a volume's root that lies in none of the installer's own
// state and holds none of the user's (so never the user's home, which
// holds the user's journals, records and hand-off lists).
bool AcceptableLocationRoot(const SString& root, const std::vector<SString>& ownState) {
  if (!IsPlainPath(root)) return false;
  const SString bare = WithoutFinalSeparator(root);
  if (IsVolumeRootText(bare.c_str(), bare.GetLength())) return false;
  for (const SString& own : ownState) {
    if (PathLiesIn(root, own)) return false;
  }
  for (const SString& own : UserStatePaths()) {
    if (PathLiesIn(own, root)) return false;
  }
  return true;
}

// The folders the run of `journal` may have written in, but for the
// destinations' special folders (DestinationFolders): the install locations
// the journal names and the installer's own (the sandbox folder with the
// records and uninstall lists, the folders of the registry files, the
// programs folder of the shortcuts), as the recovery's scope has them.
// False, with the root in `outside`, when the journal names a root that is
// no install location. Nothing is made on the way: a recovery leaves no
// folder that was not there.
bool RecoveryRoots(const SJournalContents& journal, const std::vector<SString>& ownState,
                   std::vector<SString>* roots, SString* outside) {
  for (const SString& root : journal.roots) {
    if (!AcceptableLocationRoot(root, ownState)) {
      *outside = root;
      return false;
    }
    roots->push_back(root);
  }
  SFileSpec sandbox;
  if (sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder)) roots->push_back(sandbox.GetPath());
  SString programs;
  if (ReadProgramsFolderSetting(&programs) || DefaultProgramsFolder(&programs)) {
    roots->push_back(WithoutFinalSeparator(programs) + SString(&kPathSeparator, 1) + SString(kStrMakerFolder));
  }
  for (const SString& record : {RegistryFilePath(), SystemRegistryStoreFile()}) {
    const SString parent = record.IsEmpty() ? SString() : ParentOf(record);
    if (!parent.IsEmpty()) roots->push_back(parent);
  }
  return true;
}

// The special folders that entries' destinations name (system, application
// support), resolved only when a path lies in none of the other roots: the
// resolution makes a missing folder.
void AddDestinationFolders(std::vector<SString>* roots) {
  for (const int kind : {SFileSpec::kSystemFolder, SFileSpec::kApplicationSupportFolder}) {
    SFileSpec special;
    if (special.GetSpecialFolder(kind)) roots->push_back(special.GetPath());
  }
}

}  // namespace

bool JournalStaysInside(const SJournalContents& journal, const SString& folder,
                        const SString& code, SString* outside) {
  const std::vector<SString> ownState = InstallerStatePaths();
  std::vector<SString> roots;
  if (!RecoveryRoots(journal, ownState, &roots, outside)) return false;
  const SString journalFolder = WithoutFinalSeparator(folder);
  bool destinationsAdded = false;
  auto inside = [&](const SString& path) {
    if (PathLiesIn(path, journalFolder)) return false;
    for (int pass = 0; pass < 2; ++pass) {
      for (const SString& root : roots) {
        if (PathLiesIn(path, root)) return true;
      }
      if (destinationsAdded) break;
      AddDestinationFolders(&roots);
      destinationsAdded = true;
    }
    return false;
  };
  auto check = [&](const SString& path, bool mayBeEmpty) {
    if ((mayBeEmpty && path.IsEmpty()) || inside(path)) return true;
    *outside = path;
    return false;
  };
  auto placed = [&](const SString& path, bool mayBeEmpty) {
    for (const SString& own : ownState) {
      if (!path.IsEmpty() && PathLiesIn(path, own)) {
        *outside = path;
        return false;
      }
    }
    return check(path, mayBeEmpty);
  };
  const bool processJournal = code.StartsWith("process-");
  for (const SString& path : journal.folders) {
    if (!check(path, false)) return false;
  }
  for (const SString& path : journal.temporaries) {
    if (!(processJournal && IsTemporaryName(path) && IsPlainPath(path)) &&
        !check(path, false)) {
      return false;
    }
  }
  for (const SJournalItem& item : journal.items) {
    if (!placed(item.temporary, false) || !placed(item.target, false) ||
        !placed(item.backup, true)) {
      return false;
    }
  }
  const SString copies = SavedFolderOf(folder, code);
  for (const SJournalSaved& saved : journal.saved) {
    if (!check(saved.path, false)) return false;
    if (!saved.copy.IsEmpty() && !PathLiesIn(saved.copy, copies)) {
      *outside = saved.copy;
      return false;
    }
  }
  return check(journal.uninstallIndex, true);
}

bool MayRecoverIn(const SString& folder) {
  // Whether this process is the copy started as administrator is the
  // process's own fact, read here before and outside any run.
  if (!CurrentRunOptions().elevated && !ProcessRunsElevated()) return true;
  // Where both scopes share their folders (Linux), the user's are the
  // machine's.
  SString machine;
  return ScopeJournalFolder(SInstallScope::kAllUsers, false, &machine) &&
         PathLiesIn(folder, machine) && PathLiesIn(machine, folder);
}
