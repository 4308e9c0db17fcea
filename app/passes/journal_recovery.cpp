#include "app/passes/journal_recovery.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/records/journal.h"
#include "app/passes/journal_recovery_bounds.h"
#include "app/records/journal_lock.h"
#include "app/records/list_scan.h"
#include "app/passes/pass_host.h"
#include "app/passes/run_journal.h"
#include "app/passes/uninstall_pass.h"
#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "framework/stream.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

namespace {

file_system::Calls& Calls() { return file_system::SystemCalls(); }

bool Exists(const SString& path, bool* isFolder = nullptr) {
  file_system::ItemInfo info;
  if (!Calls().getInfo(path.c_str(), &info, nullptr)) return false;
  if (isFolder != nullptr) *isFolder = info.isFolder;
  return true;
}

// Deletes the file at `path` if it is there, also when it is read-only.
bool DeleteIfThere(const SString& path) {
  bool isFolder = false;
  if (!Exists(path, &isFolder)) return true;
  if (isFolder) return false;
  if (Calls().deleteFile(path.c_str())) return true;
  Calls().setReadOnly(path.c_str(), false);
  return Calls().deleteFile(path.c_str());
}

// Makes the folder holding `path` and any missing above it.
bool MakeParents(const SString& path) {
  int cut = path.GetLength() - 1;
  while (cut > 0 && !IsPathSeparator(path[cut])) --cut;
  return cut <= 0 || MakeMissingFolders(path.Left(cut), nullptr);
}

// Puts the saved record back: its old bytes, or no file.
bool Restore(const SJournalSaved& saved) {
  if (saved.copy.IsEmpty()) return DeleteIfThere(saved.path);
  std::string bytes;
  if (!ReadFileToString(saved.copy, &bytes, int64_t{1} << 30)) return false;
  if (!MakeParents(saved.path)) return false;
  const SString temporary = saved.path + ".orva-restore";
  DeleteIfThere(temporary);
  SFileStream out;
  if (!out.Open(temporary, SFileStream::kWrite) ||
      !out.Write(bytes.data(), static_cast<int64_t>(bytes.size())) || !out.Sync() ||
      !out.Close()) {
    return false;
  }
  return Calls().replaceWithNewFile(temporary.c_str(), saved.path.c_str());
}

// The new folders, last made first; a folder something was put in stays.
void RemoveFolders(const std::vector<SString>& folders) {
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    bool isFolder = false;
    if (Exists(*it, &isFolder) && isFolder) Calls().removeFolder(it->c_str());
  }
}

bool RollBack(const SJournalContents& journal) {
  bool ok = true;
  if (journal.committed) {
    for (auto it = journal.items.rbegin(); it != journal.items.rend(); ++it) {
      const SJournalItem& item = *it;
      if (!item.backup.IsEmpty()) {
        if (Exists(item.backup)) {
          // The target is the new file, or nothing yet.
          ok = DeleteIfThere(item.target) &&
               Calls().moveItem(item.backup.c_str(), item.target.c_str()) && ok;
        }
      } else if (!Exists(item.temporary)) {
        // The temporary file became the target, which did not exist.
        ok = DeleteIfThere(item.target) && ok;
      }
      ok = DeleteIfThere(item.temporary) && ok;
    }
  }
  for (const SString& temporary : journal.temporaries) ok = DeleteIfThere(temporary) && ok;
  if (journal.committed) {
    for (auto it = journal.saved.rbegin(); it != journal.saved.rend(); ++it) {
      ok = Restore(*it) && ok;
    }
  }
  RemoveFolders(journal.folders);
  return ok;
}

bool FinishForward(const SJournalContents& journal) {
  bool ok = true;
  for (const SJournalItem& item : journal.items) {
    if (!item.backup.IsEmpty()) ok = DeleteIfThere(item.backup) && ok;
  }
  for (const SString& temporary : journal.temporaries) ok = DeleteIfThere(temporary) && ok;
  return ok;
}

// The scan of an index needs nothing from outside.
class SOfflineScanHost : public SListScanHost {
 public:
  void ProductIdentified(const SProductIdentity&) override {}
  SString DefaultServerUrl() override { return SString(); }
  bool FetchList(const SString&, std::string*) override { return false; }
};

// Shows nothing and says yes: the user confirmed this uninstall when it
// first ran.
class SSilentPassHost : public SPassHost {
 public:
  void ShowStatus(const SString&, bool) override {}
  void RepaintNow() override {}
  void HandleInput() override {}
  bool AskYesNo(const SString&) override { return true; }
  void ShowProgress(const SString&, uint32_t, int64_t) override {}
  void SetFilesLeft(uint32_t) override {}
  void BeginItem(const SString&, int64_t) override {}
  void Advance(int64_t) override {}
  void SetTransferStatus(const SString&) override {}
  void ShowCleaningUp() override {}
  void ShowCancelButton(bool) override {}
  void ShowExitButton() override {}
  void Quit() override {}
  bool IsRunning() const override { return true; }
};

// Runs the interrupted uninstall again from its index, with the records as
// they were before it began.
bool FinishUninstall(const SJournalContents& journal) {
  bool ok = true;
  for (auto it = journal.saved.rbegin(); it != journal.saved.rend(); ++it) {
    ok = Restore(*it) && ok;
  }
  if (!ok) return false;
  std::string text;
  if (!ReadFileToString(journal.uninstallIndex, &text, kMaxFetchedListBytes)) {
    // No index was saved: there was nothing left to uninstall.
    return true;
  }
  SRunState state;
  SOfflineScanHost scanHost;
  SListScan scan(state, scanHost, SString(kStrApplicationName), SString());
  if (scan.Scan(text.c_str(), false) != SListScanResult::kOk || state.mode != kModeUninstall) {
    return false;
  }
  if (OpenRegistry(false)) {
    SFileSpec recorded;
    if (GetInstall(state.product.code, &recorded) && recorded.ToParent()) {
      state.installLocation = recorded;
    }
    CloseRegistry();
  }
  state.customChoice = !journal.uninstallComplete;
  for (SOfferedFileset& offered : state.filesets) {
    const SString code = offered.fileset ? offered.fileset->code : SString();
    offered.selected = std::find(journal.uninstallCodes.begin(), journal.uninstallCodes.end(),
                                 code) != journal.uninstallCodes.end();
  }
  SSilentPassHost host;
  return UninstallProduct(state, host, false).ok();
}

// Deletes what is left of the journal of `code`: its copies and the file.
void DeleteJournal(const SString& folder, const SString& code) {
  const SString saved = SavedFolderOf(folder, code);
  file_system::ItemInfo info;
  if (Calls().getInfo(saved.c_str(), &info, nullptr) && info.isLink) {
    // Never emptied through a link: only the link goes.
    Calls().deleteFile(saved.c_str());
    Calls().deleteFile(JournalPathOf(folder, code).c_str());
    return;
  }
  std::vector<SString> names;
  if (SFileSpec(saved).ListChildren(&names)) {
    for (const SString& name : names) DeleteIfThere(saved + SString(&kPathSeparator, 1) + name);
  }
  Calls().removeFolder(saved.c_str());
  Calls().deleteFile(JournalPathOf(folder, code).c_str());
}

}  // namespace

bool RecoverHeldJournal(const SString& folder, const SString& code) {
  const SString path = JournalPathOf(folder, code);
  // A journal says which files to delete and which to overwrite: only one
  // that this user's run made (a private regular file of this user) is
  // acted on. Anything else in its place is removed unread.
  if (!file_system::IsOwnPrivateFile(path)) {
    RunLogError(SString::Substitute(SString(kStrLogJournalNotOwn), code));
    DeleteJournal(folder, code);
    return true;
  }
  std::string text;
  SJournalContents journal;
  bool recovered = true;
  bool forward = false;
  if (ReadFileToString(path, &text, int64_t{256} << 20) && ParseJournal(text, &journal)) {
    // Only what its own run wrote is acted on: a journal that names any
    // other product, or a path outside the folders that run wrote in, is
    // no journal of the installer's (one planted by a product's list, say).
    SString outside = journal.code != code ? journal.code : SString();
    if (!outside.IsEmpty() || !JournalStaysInside(journal, folder, code, &outside)) {
      RunLogError(SString::Substitute(SString(kStrLogJournalOutside), code, outside));
      DeleteJournal(folder, code);
      return true;
    }
    if (journal.uninstall) {
      forward = true;
      for (const SString& temporary : journal.temporaries) DeleteIfThere(temporary);
      if (journal.committed && !journal.done) recovered = FinishUninstall(journal);
    } else if (journal.done) {
      forward = true;
      recovered = FinishForward(journal);
    } else {
      recovered = RollBack(journal);
    }
  }
  if (!recovered) {
    RunLogError(SString::Substitute(SString(kStrLogRecoveryFailed), code));
    return false;
  }
  DeleteJournal(folder, code);
  RunLog(SString::Substitute(SString(forward ? kStrLogRecoveredForward : kStrLogRecoveredBack),
                             code));
  return true;
}

namespace {

int RecoverFolder(const SString& folder,
                  const std::function<void(const SString& text)>& announce) {
  std::vector<SString> names;
  if (!SFileSpec(folder).ListChildren(&names)) return 0;
  // Every product with a journal, a folder of copies or a lock: a run cut
  // short while it began its journal leaves the last two without the first.
  std::vector<SString> codes;
  for (const SString& name : names) {
    for (const char* extension : {".jnl", ".saved", ".lock"}) {
      const int length = static_cast<int>(std::char_traits<char>::length(extension));
      if (!name.EndsWith(extension, false) || name.GetLength() <= length) continue;
      const SString code = name.Left(name.GetLength() - length);
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
  }
  int count = 0;
  for (const SString& code : codes) {
    SJournalLock lock;
    if (!lock.TryTake(LockPathOf(folder, code))) continue;  // a live run's
    if (Exists(JournalPathOf(folder, code))) {
      const SString text = SString::Substitute(SString(kStrRecoveringRun), code);
      RunLog(text);
      if (announce) announce(text);
      if (RecoverHeldJournal(folder, code)) ++count;
    } else {
      DeleteJournal(folder, code);
    }
    lock.ReleaseAndDelete();
  }
  return count;
}

}  // namespace

int RecoverInterruptedRuns(const std::function<void(const SString& text)>& announce) {
  // The journals of both scopes: the run has not settled its own yet. Each
  // is recovered in its scope, so that the records it puts back or removes
  // are that scope's. A process with more rights than the user's ordinary
  // ones leaves the user's own journals alone: any of those processes can
  // write there (while the consent request is up, say), and a journal they
  // planted would be acted on with an administrator's rights. The user's
  // next ordinary run recovers them.
  const bool wasSet = InstallScopeWasSet();
  const SInstallScope current = CurrentInstallScope();
  std::vector<SString> visited;
  int count = 0;
  for (const SInstallScope scope : {SInstallScope::kAllUsers, SInstallScope::kThisUser}) {
    SString folder;
    if (!ScopeJournalFolder(scope, false, &folder) || !MayRecoverIn(folder)) continue;
    if (std::find(visited.begin(), visited.end(), folder) != visited.end()) continue;
    visited.push_back(folder);
    SetInstallScope(scope);
    RebindRegistry();
    count += RecoverFolder(folder, announce);
  }
  if (wasSet) {
    SetInstallScope(current);
  } else {
    ResetInstallScope();
  }
  RebindRegistry();
  return count;
}
