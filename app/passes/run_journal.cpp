#include "app/passes/run_journal.h"

#include "app/passes/journal_recovery.h"
#include "app/passes/journal_recovery_bounds.h"
#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/stream.h"

namespace {

// The journal of the pass that is running, which takes every note.
// Process-wide: the note hook (framework/temporary_files.h) is a plain
// function called from code that knows no run, and one pass runs at a time.
SRunJournal* g_running = nullptr;

// The journal of the process's own temporary files made outside a pass; it
// lives as long as the process.
SRunJournal& ProcessJournal() {
  static SRunJournal* journal = new SRunJournal();
  return *journal;
}

SString ParentOf(const SString& path) {
  SFileSpec spec(path);
  if (!spec.ToParent()) return SString();
  return WithoutFinalSeparator(spec.GetPath());
}

// The folder part of the full, resolved `path` of a file, as text: the
// installer's temporary files need no look-up to name their folder.
SString FolderOfFile(const SString& path) {
  for (int i = path.GetLength() - 1; i > 0; --i) {
    if (IsPathSeparator(path[i])) return path.Left(i);
  }
  return SString();
}

// Syncs each volume that holds one of `folders` once (Linux syncfs): every
// file's data and every folder's names on it reach the disk. A folder that
// cannot be looked up fails the call, or with `skipMissing` is passed over
// (it was removed: it has no names left to keep).
bool SyncVolumesOf(const std::set<std::string>& folders, bool skipMissing) {
  file_system::Calls& calls = file_system::SystemCalls();
  std::set<std::string> volumes;
  for (const std::string& folder : folders) {
    const SString key = file_system::VolumeKeyOf(SString(folder.c_str()));
    if (key.IsEmpty()) {
      if (skipMissing) continue;
      return false;
    }
    if (!volumes.insert(key.c_str()).second) continue;
    if (!calls.syncVolumeOf(folder.c_str())) return false;
  }
  return true;
}

// Copies the file at `from` to a new file at `to` and makes the copy
// durable.
bool CopyDurably(const SString& from, const SString& to) {
  SFileStream in;
  if (!in.Open(from, SFileStream::kRead)) return false;
  SFileStream out;
  if (!out.Open(to, SFileStream::kWrite)) return false;
  char buffer[16384];
  const int64_t length = in.Length();
  if (length < 0) return false;
  int64_t left = length;
  while (left > 0) {
    const int64_t chunk = left < static_cast<int64_t>(sizeof buffer) ? left : sizeof buffer;
    if (!in.Read(buffer, chunk) || !out.Write(buffer, chunk)) return false;
    left -= chunk;
  }
  return out.Sync() && out.Close();
}

bool IsFile(const SString& path) {
  file_system::ItemInfo info;
  return file_system::SystemCalls().getInfo(path.c_str(), &info, nullptr) && !info.isFolder;
}

}  // namespace

bool NoteTemporaryInJournal(const SString& path) {
  if (g_running != nullptr) return g_running->NoteTemporary(path);
  SRunJournal& journal = ProcessJournal();
  if (!journal.Active()) {
    // In this user's own folder: the scope of the run may not be settled
    // yet, and no run should make the all-users folders just for this.
    const SString code = "process-" + SString::FromUInt(CurrentProcessId());
    SString folder;
    // Without a journal the file is made all the same, as it always was.
    if (!ScopeJournalFolder(SInstallScope::kThisUser, true, &folder) ||
        !journal.BeginIn(folder, code, false)) {
      return true;
    }
  }
  return journal.NoteTemporary(path);
}

void EndProcessJournal() { ProcessJournal().Finish(); }

SString SystemRegistryStoreFile() {
  if (kWindowsBuild) return SString();
  // Where framework/system_registry_posix.cpp keeps its store.
  SString config;
  if (!file_system::SpecialFolderPath(SFileSpec::kWindowsFolder, &config)) return SString();
  return config + "/orva/registry.ini";
}

SString JournalPathOf(const SString& folder, const SString& code) {
  return folder + code + ".jnl";
}

SString SavedFolderOf(const SString& folder, const SString& code) {
  return folder + code + ".saved";
}

SString LockPathOf(const SString& folder, const SString& code) {
  return folder + code + ".lock";
}

SRunJournal::~SRunJournal() {
  if (g_running == this) g_running = nullptr;
  // Every pass ends with Finish; a journal still open here stays on the
  // disk for the next start to recover, and only the lock goes.
  m_lock.ReleaseAndDelete();
}

bool SRunJournal::Begin(const SString& code, bool uninstall, const SString& location) {
  SFileSpec folder;
  if (!JournalFolder(true, &folder)) return false;
  return BeginIn(folder.GetPath(), code, uninstall, location);
}

bool SRunJournal::BeginIn(const SString& folder, const SString& code, bool uninstall,
                          const SString& location) {
  m_folder = folder;
  m_code = code;
  if (!m_lock.TryTake(LockPathOf(m_folder, code))) return false;
  const SString path = JournalPathOf(m_folder, code);
  if (SFileSpec(path).Exists()) {
    // One this process may not act on stays for its own user's run; this
    // run goes without a journal of its own.
    if (!MayRecoverIn(m_folder)) {
      m_lock.ReleaseAndDelete();
      return false;
    }
    RecoverHeldJournal(m_folder, code);
  }
  // The journal first: whatever comes after it, a start finds by it.
  const SString saved = SavedFolderOf(m_folder, code);
  if (!m_writer.Create(path, uninstall, code) ||
      (!location.IsEmpty() && !m_writer.Append({"root", WithoutFinalSeparator(location)})) ||
      (!SFileSpec(saved).Exists() && !file_system::SystemCalls().createFolder(saved.c_str()))) {
    m_writer.Delete();
    m_lock.ReleaseAndDelete();
    return false;
  }
  // A pass's journal takes the notes of everything made while it runs.
  if (!code.StartsWith("process-")) g_running = this;
  return true;
}

bool SRunJournal::NoteFolder(const SString& path) {
  return !Active() || m_writer.Append({"folder", WithoutFinalSeparator(path)});
}

bool SRunJournal::NoteTemporary(const SString& path) {
  return !Active() || m_writer.Append({"temp", path});
}

bool SRunJournal::Save(const SString& path) {
  if (!Active()) return true;
  if (path.IsEmpty() || !m_saved.insert(path.c_str()).second) return true;
  SString copy;
  if (IsFile(path)) {
    copy = SavedFolderOf(m_folder, m_code) + SString(&kPathSeparator, 1) +
           SString::FromUInt(++m_copies);
    if (!CopyDurably(path, copy)) return false;
    m_copyPaths.push_back(copy);
  }
  return m_writer.Append({"saved", path, copy});
}

bool SRunJournal::SaveFolder(const SString& folderPath, const std::vector<SString>& names) {
  if (!Active()) return true;
  const SString bare = WithoutFinalSeparator(folderPath);
  SFileSpec folder(bare);
  if (!folder.Exists()) {
    // Made by the pass: removed again when empty.
    SString parent = ParentOf(bare);
    if (!parent.IsEmpty() && !SFileSpec(parent).Exists() && !NoteFolder(parent)) return false;
    if (!NoteFolder(bare)) return false;
  } else {
    std::vector<SString> present;
    if (!folder.ListChildren(&present)) return false;
    for (const SString& name : present) {
      if (!Save(bare + SString(&kPathSeparator, 1) + name)) return false;
    }
  }
  for (const SString& name : names) {
    if (!Save(bare + SString(&kPathSeparator, 1) + name)) return false;
  }
  return true;
}

bool SRunJournal::AddItem(const SString& temporary, const SString& target,
                          const SString& backup) {
  return !Active() || m_writer.Append({"item", temporary, target, backup});
}

bool SRunJournal::AddUninstall(const SString& index, bool complete,
                               const std::vector<SString>& codes) {
  if (!Active()) return true;
  std::vector<SString> fields = {"uninstall", index, complete ? "complete" : "partial"};
  fields.insert(fields.end(), codes.begin(), codes.end());
  return m_writer.Append(fields);
}

bool SRunJournal::Commit(const std::vector<SString>& temporaries) {
  if (!Active()) return true;
  file_system::Calls& calls = file_system::SystemCalls();
  if (kWindowsBuild) {
    // No call syncs a volume for a user: each new file is flushed.
    for (const SString& path : temporaries) {
      file_system::FileHandle* file = calls.openFile(path.c_str(), file_system::OpenMode::kReadWrite);
      if (file == nullptr) return false;
      const bool synced = calls.syncFile(file);
      if (!calls.closeFile(file) || !synced) return false;
    }
  } else {
    // One sync per volume for the whole batch, instead of one per file.
    std::set<std::string> folders;
    for (const SString& path : temporaries) folders.insert(FolderOfFile(path).c_str());
    // The copies of the records too.
    if (!m_copyPaths.empty()) folders.insert(WithoutFinalSeparator(SavedFolderOf(m_folder, m_code)).c_str());
    if (!SyncVolumesOf(folders, false)) return false;
  }
  return m_writer.Append({"commit"}) && m_writer.Sync();
}

bool SRunJournal::Done(const std::vector<SString>& folders) {
  if (!Active()) return true;
  std::set<std::string> seen;
  for (const SString& folder : folders) {
    const SString bare = WithoutFinalSeparator(folder);
    if (!bare.IsEmpty()) seen.insert(bare.c_str());
  }
  if (kWindowsBuild) {
    // Renames are written through there; each folder is asked all the same,
    // as the call table may say otherwise.
    for (const std::string& bare : seen) {
      if (!SFileSpec(SString(bare.c_str())).Exists()) continue;
      if (!file_system::SystemCalls().syncFolder(bare.c_str())) return false;
    }
  } else if (!SyncVolumesOf(seen, true)) {
    // A volume sync writes every folder's names on it at once: a few
    // thousand folders cost one sync, not one each.
    return false;
  }
  return m_writer.Append({"done"}) && m_writer.Sync();
}

void SRunJournal::Finish() {
  if (g_running == this) g_running = nullptr;
  if (!m_lock.Held()) return;
  file_system::Calls& calls = file_system::SystemCalls();
  for (const SString& copy : m_copyPaths) calls.deleteFile(copy.c_str());
  m_copyPaths.clear();
  calls.removeFolder(SavedFolderOf(m_folder, m_code).c_str());
  m_writer.Delete();
  m_lock.ReleaseAndDelete();
}
