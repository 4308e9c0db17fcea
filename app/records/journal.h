// The journal of a run: what it is about to change, so that the next start
// of the installer can put an interrupted run right (app/passes/journal_recovery.h).
//
// One journal per product in the sandbox folder's "Journal" folder,
// "CODE.jnl", with the saved copies of the records it may change in
// "CODE.saved", and its lock "CODE.lock" (app/records/journal_lock.h).
//
// The file is text, one record per line, each line ending in a tab and the
// CRC-32 of the rest of the line (8 hex digits). Fields are separated by
// tabs; "%", tab, CR and LF inside a field are written %25, %09, %0D, %0A.
//
//   orva-journal  1  install|uninstall  CODE      the first line
//   root     PATH                  a folder the run writes in besides the
//                                  installer's own (the install location);
//                                  recovery acts on no path outside the
//                                  roots (app/passes/journal_recovery.h)
//   folder   PATH                  a folder the run made (removed if empty)
//   temp     PATH                  a temporary file the run made
//   item     TEMP  TARGET  BACKUP  TEMP goes to TARGET; an existing TARGET
//                                  first goes to BACKUP (empty: none)
//   saved    PATH  COPY            PATH held COPY before (empty: no file)
//   uninstall  INDEX  complete|partial  CODE...
//                                  the uninstall to finish, and which filesets
//   commit                         the plan is whole and on the disk: files
//                                  may now move
//   done                           the new state is whole: finish forward
//
// A reader takes the lines up to the first that is torn or fails its
// checksum. "commit" is made durable before the first rename, so a journal
// without it means nothing was renamed yet; its temporary files and folders
// only need removing.
#ifndef ORVA_APP_RECORDS_JOURNAL_H_
#define ORVA_APP_RECORDS_JOURNAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/install_scope.h"
#include "framework/sstring.h"
#include "framework/stream.h"

constexpr int kJournalVersion = 1;

// The journal folder's name in the sandbox folder.
constexpr const char* kJournalFolderName = "Journal";

// One file move of a commit.
struct SJournalItem {
  SString temporary;
  SString target;
  SString backup;  // empty: the target did not exist
};

// A record file as it was before the run.
struct SJournalSaved {
  SString path;
  SString copy;  // empty: there was no file
};

// What a journal says, as far as it can be read.
struct SJournalContents {
  bool uninstall = false;
  SString code;
  std::vector<SString> roots;
  std::vector<SString> folders;
  std::vector<SString> temporaries;
  std::vector<SJournalItem> items;
  std::vector<SJournalSaved> saved;
  SString uninstallIndex;
  bool uninstallComplete = true;
  std::vector<SString> uninstallCodes;
  bool committed = false;
  bool done = false;
};

// Reads `text`. False when not even the first line is whole (a journal
// torn while its first line was written: nothing was changed yet).
bool ParseJournal(const std::string& text, SJournalContents* contents);

// The line for `fields`, with its checksum and line end.
std::string JournalLine(const std::vector<SString>& fields);

// The journal folder in the sandbox folder, made when `create`. False when
// there is no sandbox folder (or the folder cannot be made).
bool JournalFolder(bool create, SFileSpec* folder);
// The journal folder of the sandbox folder of `scope`, with its separator,
// whatever scope is current; without `create` only when it exists (nothing
// is made on the way).
bool ScopeJournalFolder(SInstallScope scope, bool create, SString* folder);

// Writes a journal. Appends reach the system at once (a crashed process
// loses nothing written); Sync makes them durable.
class SJournalWriter {
 public:
  SJournalWriter() = default;
  SJournalWriter(const SJournalWriter&) = delete;
  SJournalWriter& operator=(const SJournalWriter&) = delete;

  // Creates (replacing) the journal at `path` with its first line.
  bool Create(const SString& path, bool uninstall, const SString& code);
  bool Append(const std::vector<SString>& fields);
  // The file's data, then its folder, on the disk.
  bool Sync();
  // Closes and deletes the journal.
  bool Delete();
  bool IsOpen() const { return m_file.IsOpen(); }
  const SString& path() const { return m_path; }

 private:
  SFileStream m_file;
  SString m_path;
};

#endif  // ORVA_APP_RECORDS_JOURNAL_H_
