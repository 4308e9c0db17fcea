// Recovery: what every start of the installer does, before anything else,
// with the journals that interrupted runs left (app/passes/run_journal.h).
//
//   an install journal without "commit": nothing was renamed; its temporary
//       files and new (empty) folders are removed;
//   with "commit" and without "done": rolled back: each replaced file comes
//       back from its backup, each new file is deleted, temporary files go,
//       the saved records are put back, new folders are removed when empty;
//   with "done": finished forward: the backups and temporary files that are
//       left are deleted;
//   an uninstall journal with "commit" and without "done": the saved records
//       are put back and the same uninstall runs again, quietly (files
//       already removed are skipped), which finishes the removal;
//   a journal whose first line cannot be read: nothing was changed yet.
// Every step can be done again, so a recovery that is itself interrupted is
// recovered at the next start. A journal whose lock another process holds
// belongs to a running copy and is left alone. A journal that names a path
// outside the folders its run wrote in is removed unread, and so is one
// that names another product. A process with more rights than the user's
// ordinary ones recovers only the all-users scope's journals
// (app/passes/journal_recovery_bounds.h).
#ifndef ORVA_APP_PASSES_JOURNAL_RECOVERY_H_
#define ORVA_APP_PASSES_JOURNAL_RECOVERY_H_

#include <functional>

#include "framework/sstring.h"

// Recovers every journal that no running copy holds. `announce` is called
// with "Recovering an interrupted installation of NAME..." before each one
// (it may be empty). Answers how many were recovered.
int RecoverInterruptedRuns(const std::function<void(const SString& text)>& announce);

// Recovers the journal of product `code` in the journal folder `folder`
// (with its separator), whose lock the caller holds. True when it is gone.
bool RecoverHeldJournal(const SString& folder, const SString& code);

#endif  // ORVA_APP_PASSES_JOURNAL_RECOVERY_H_
