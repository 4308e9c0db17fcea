// The uninstall pass: removes an installed product, completely or in part,
// from the uninstall lists its installs recorded (app/records/uninstall_records.h).
//
// The run has loaded the product's index (an "uninstall" list): its filesets
// are state.filesets, each with the name of its list in the uninstall folder
// (its source) and, for a partial uninstall, its mark for removal
// (selected). The pass asks for confirmation, reads every fileset's list,
// removes the files of the filesets marked for removal that are unchanged
// and not listed by a fileset that stays nor by another installed product
// (install/file_remover.h), and then either rewrites the index (partial) or
// removes the uninstall folder, the system's uninstall entry and the
// product's records (complete). It has its
// own ending: the result text is shown through the host, and the run shows
// nothing further.
#ifndef ORVA_APP_PASSES_UNINSTALL_PASS_H_
#define ORVA_APP_PASSES_UNINSTALL_PASS_H_

#include "app/passes/pass_host.h"
#include "app/state/run_state.h"
#include "app/passes/run_steps.h"

// kCancelled when the user did not confirm (nothing changed); kFailed when
// a list could not be read (nothing removed) or a file could not be removed
// (state.results.errorText holds the first error; the index, the lists and
// the entry stay, so the uninstall can be run again); kDone otherwise.
//
// A partial uninstall is one where the choice page's second item was chosen
// (state.customChoice) and the product has optional filesets; then only the
// selected filesets are removed. Otherwise every fileset is.
//
// Before anything is removed the pass saves the records and names itself in
// the product's journal (app/passes/run_journal.h), so that the next start finishes
// an uninstall that was cut short. `keepJournal` false is for that
// recovery, which holds the journal itself.
SStepAnswer UninstallProduct(SRunState& state, SPassHost& host, bool keepJournal = true);

#endif  // ORVA_APP_PASSES_UNINSTALL_PASS_H_
