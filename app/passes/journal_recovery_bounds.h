// What a journal's recovery may act on (app/passes/journal_recovery.h).
//
// A journal says which files to delete, which to overwrite and with what:
// recovery acts on one only when every path it names lies where its own run
// wrote - the install location the journal records as its root (a plain
// folder that lies in none of the installer's own state and holds none of
// the user's, so never the user's home) and the folders the recovery knows
// itself: the installer's (the sandbox folder, the registry files'
// folders) and the destinations' (system, application support, the
// programs folder of the shortcuts). A file it moves never lies in the
// installer's own state, where no list places anything; a saved copy only
// in the journal's own folder of copies.
//
// And a process with more rights than the user's ordinary ones (the copy
// that continues as administrator) acts only on the all-users scope's
// journals: any process of the user can write to the user's own.
#ifndef ORVA_APP_PASSES_JOURNAL_RECOVERY_BOUNDS_H_
#define ORVA_APP_PASSES_JOURNAL_RECOVERY_BOUNDS_H_

#include "app/records/journal.h"
#include "framework/sstring.h"

// Whether every path `journal`, the journal of product `code` in the
// journal folder `folder` (with its separator), names lies where its run
// wrote. A journal of the process's temporary files ("process-PID") may
// also name temporary files (eight digits and ".tmp") anywhere: it notes
// the probes of the folders a user looks at while choosing a location.
// False with the first path (or root) that does not, in `outside`.
bool JournalStaysInside(const SJournalContents& journal, const SString& folder,
                        const SString& code, SString* outside);

// Whether this process may act on the journals in the journal folder
// `folder` (with its separator): any process on the all-users scope's, but
// a process with more rights than the user's ordinary ones never on the
// user's own.
bool MayRecoverIn(const SString& folder);

#endif  // ORVA_APP_PASSES_JOURNAL_RECOVERY_BOUNDS_H_
