// SRunJournal: the journal a pass keeps while it changes a product
// (app/records/journal.h has the format), so that after a crash, a killed process
// or a power cut the next start leaves the product wholly as it was before
// the run or wholly as the run would have left it.
//
// An installation pass:
//   Begin            takes the product's journal lock, writes the header;
//   (walk, unpack)   every folder and temporary file is noted before it is
//                    made (SInstallJournalNotes);
//   Save             copies each record file the pass may change;
//   AddItem          every planned move: temporary -> target, target ->
//                    backup;
//   Commit           the new files' data, the copies and the journal are
//                    made durable, then "commit": files may move;
//   Done             after the records are written: the changed folders are
//                    synced, then "done": from here the run is finished
//                    forward;
//   Finish           the copies and the journal go, the lock is released.
// A failure the pass sees is rolled back by the pass itself; Finish then
// drops the journal as well.
//
// An uninstall pass saves the records, names the uninstall to finish, and
// commits before it removes anything; an interrupted one is finished by
// putting the records back and running the same uninstall again (files
// already gone are skipped).
#ifndef ORVA_APP_PASSES_RUN_JOURNAL_H_
#define ORVA_APP_PASSES_RUN_JOURNAL_H_

#include <set>
#include <string>
#include <vector>

#include "app/records/journal.h"
#include "app/records/journal_lock.h"
#include "framework/sstring.h"
#include "install/file_installer.h"

class SRunJournal : public SInstallJournalNotes {
 public:
  SRunJournal() = default;
  ~SRunJournal() override;
  SRunJournal(const SRunJournal&) = delete;
  SRunJournal& operator=(const SRunJournal&) = delete;

  // Starts the journal of product `code`. An interrupted run's journal
  // still there (its recovery failed at start) is recovered first.
  // `location` (may be empty) is the install location the pass writes in,
  // recorded as a root: the installer's own folders need no record, the
  // recovery knows them. False when the journal cannot be written, or
  // another copy of the installer holds it: nothing may be changed then.
  bool Begin(const SString& code, bool uninstall, const SString& location = SString());
  // The same in the journal folder `folder` (with its separator).
  bool BeginIn(const SString& folder, const SString& code, bool uninstall,
               const SString& location = SString());
  bool Active() const { return m_writer.IsOpen(); }

  // ---- SInstallJournalNotes ----
  bool NoteFolder(const SString& path) override;
  bool NoteTemporary(const SString& path) override;

  // Keeps a copy of the file at `path` (or notes that there is none). Each
  // path is saved once; later calls for it do nothing.
  bool Save(const SString& path);
  // Saves every file in the folder `folderPath` and notes `names` there
  // (files the pass may add), and the folder itself when it is missing.
  bool SaveFolder(const SString& folderPath, const std::vector<SString>& names);
  bool AddItem(const SString& temporary, const SString& target, const SString& backup);
  bool AddUninstall(const SString& index, bool complete, const std::vector<SString>& codes);

  // Makes the new files (`temporaries`), the copies and the journal durable
  // and writes "commit".
  bool Commit(const std::vector<SString>& temporaries);
  // Syncs `folders` (each folder whose names changed), then writes "done".
  bool Done(const std::vector<SString>& folders);
  // Deletes the copies and the journal and releases the lock.
  void Finish();

 private:
  SString m_folder;  // the journal folder, with its separator
  SString m_code;
  SJournalLock m_lock;
  SJournalWriter m_writer;
  std::set<std::string> m_saved;
  uint32_t m_copies = 0;
  std::vector<SString> m_copyPaths;
};

// Notes a temporary file (framework/temporary_files.h) in the journal of the
// pass that is running, or else in a journal of this process's own, begun
// at its first note. The installer sets it as the note hook at start;
// EndProcessJournal drops the process's journal at a normal end.
bool NoteTemporaryInJournal(const SString& path);
void EndProcessJournal();

// The file of the system registry stand-in on POSIX, which holds the
// uninstall entry (empty on Windows, whose registry is the system's own).
SString SystemRegistryStoreFile();

// The journal, copies folder and lock of product `code` in `folder` (the
// journal folder, with its separator).
SString JournalPathOf(const SString& folder, const SString& code);
SString SavedFolderOf(const SString& folder, const SString& code);
SString LockPathOf(const SString& folder, const SString& code);

#endif  // ORVA_APP_PASSES_RUN_JOURNAL_H_
