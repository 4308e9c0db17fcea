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

#include <memory>
#include <vector>

#include "app/passes/run_journal.h"
#include "framework/file_spec.h"
#include "framework/result.h"
#include "install/file_remover.h"
#include "packlist/file_set.h"

// SUninstallPass: the pass in phases, each of which keeps the first error
// and leaves the product as the phase before left it.
//
// Run() answers cancelled when the user did not confirm (nothing
// changed); failed with the first error when a list could not be read
// (nothing removed) or a file could not be removed (the index, the lists
// and the entry stay, so the uninstall can be run again); ok otherwise.
//
// A partial uninstall is one where the choice page's second item was chosen
// (state.customChoice) and the product has optional filesets; then only the
// selected filesets are removed. Otherwise every fileset is.
//
// Before anything is removed the pass saves the records and names itself in
// the product's journal (app/passes/run_journal.h), so that the next start
// finishes an uninstall that was cut short. `keepJournal` false is for that
// recovery, which holds the journal itself.
class SUninstallPass {
 public:
  // `state` and `host` are not owned.
  SUninstallPass(SRunState& state, SPassHost& host, bool keepJournal);
  SUninstallPass(const SUninstallPass&) = delete;
  SUninstallPass& operator=(const SUninstallPass&) = delete;

  SResult Run();

 private:
  // Asks for confirmation; false when the user declined.
  bool Confirm();
  // Marks the filesets that go: in a partial uninstall the ones selected,
  // otherwise all of them.
  void ChooseFilesets();
  // Reads every list before anything is removed, and collects the files
  // of the filesets that stay and those other products record. Each phase
  // that can fail answers false with the error shown and kept.
  bool ReadLists();
  // Saves the records and names this uninstall in the product's journal.
  bool BeginJournal();
  // Removes the files of the filesets that go.
  bool RemoveFiles();
  // Deletes the removed filesets' lists and records, then either the
  // product's entry and uninstall folder (complete) or rewrites its index.
  void UpdateRecords();
  // Marks the journal done once the changed folders are durable.
  void FinishJournal();
  // Keeps the first error, logs the failed result and shows `shown`.
  bool Fail(const SString& error, const SString& shown);

  SRunState& m_state;
  SPassHost& m_host;
  bool m_keepJournal;

  std::vector<bool> m_removing;
  bool m_complete = true;
  std::vector<std::unique_ptr<SFileSet>> m_lists;
  std::vector<SFileSpec> m_listFiles;
  // Path keys of the filesets that stay.
  SPathKeySet m_keep;
  SFileOwners m_otherOwners;
  SRunJournal m_journal;
  SResult m_result;
};

// Runs one SUninstallPass.
SResult UninstallProduct(SRunState& state, SPassHost& host, bool keepJournal = true);

#endif  // ORVA_APP_PASSES_UNINSTALL_PASS_H_
