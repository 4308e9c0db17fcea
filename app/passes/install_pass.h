// SInstallPass: the installation pass of install and update mode.
//
// For each selected fileset, in the order of the offer, one SFileInstaller
// (a job) is made and planned against the combined fileset of the jobs
// before it, so that a file two filesets share is planned and fetched once;
// a fileset installed at a newer version is left alone without a word. Then
// every job fetches and unpacks its files into temporary files while the
// progress page shows it; only when all of them have succeeded, and the user
// has not cancelled, are the jobs committed. After a successful commit each
// job deletes its backups, makes its shortcuts and is recorded (registry
// version and name, uninstall lists); otherwise every job is rolled back, so
// the installed product is either wholly the old one or wholly the new one.
//
// When a job would replace the running installer, the pass renames the
// running program aside and then runs only that job; the self-update steps
// (SSelfUpdateSteps, app/passes/self_update.h) then restart into the new copy
// or, when the pass failed, put the running program back.
#ifndef ORVA_APP_PASSES_INSTALL_PASS_H_
#define ORVA_APP_PASSES_INSTALL_PASS_H_

#include <memory>
#include <vector>

#include "app/passes/pass_host.h"
#include "app/passes/run_journal.h"
#include "app/state/run_state.h"
#include "app/passes/self_update.h"
#include "framework/file_spec.h"
#include "framework/result.h"
#include "install/file_installer.h"
#include "install/item_cache.h"
#include "packlist/file_set.h"

class SInstallPass {
 public:
  // `state`, `host` and `selfUpdate` (may be null: a job that replaces the
  // installer then fails the pass) are not owned.
  SInstallPass(SRunState& state, SPassHost& host, SSelfUpdateSteps* selfUpdate);
  ~SInstallPass();
  SInstallPass(const SInstallPass&) = delete;
  SInstallPass& operator=(const SInstallPass&) = delete;

  // Runs the whole pass: failed with the first error, cancelled when the
  // user cancelled (state.results.cancelled), ok also for a run with
  // nothing to do.
  SResult Run();

  // ---- Results, for tests ----
  uint32_t plannedFiles() const { return m_fileTotal; }
  int64_t plannedBytes() const { return m_byteTotal; }
  // Jobs made (filesets not skipped).
  size_t jobCount() const { return m_jobs.size(); }

 private:
  struct Job {
    SOfferedFileset* offered = nullptr;
    std::unique_ptr<SFileInstaller> installer;
  };
  class Progress;

  // Makes the chosen location when it does not exist yet, and notes
  // whether the maker's Start Menu folder exists before the pass.
  void MakeMissingLocation();
  // After a pass that failed or was cancelled: removes the folders this
  // run made that are still empty (the location's, the maker's Start Menu
  // folder) and the installer's state when it records no product.
  void RemoveWhatThisRunMade();
  // Planning: makes and plans one job per selected fileset.
  void Plan();
  bool PlanOne(SOfferedFileset& offered);
  // Points a job's installer at its fileset's data; false (with the error
  // set) when the source names no usable archive or server.
  bool ConnectSource(Job& job);
  // What the files the pass places take unpacked: the room their temporary
  // files need, which the item cache leaves them.
  int64_t UnpackedBytes() const;
  void Fetch();
  // Names every move of the commit and every record it may change in the
  // journal, and makes the new files and the journal durable.
  void PrepareCommit();
  void Commit();
  void Record();
  // After the records are written: marks the journal done, then deletes
  // the backups.
  void FinishForward();
  void RollBackAll();
  // Self-update: the running program is moved aside before fetching.
  void PrepareSelfUpdate();
  void FollowUpSelfUpdate();
  // Whether `job` takes part in fetching, commit and recording (only the
  // one replacing the installer while a self-update runs).
  bool TakesPart(const Job& job) const;
  // The install location joined with the product's top item: the folder
  // the registry and the uninstall entry name.
  SFileSpec InstalledProductFolder() const;
  // The first error ends the pass: Fail logs it, FailWithJobError takes a
  // job's error, which the job has logged.
  void Fail(const SString& text);
  void FailWithJobError(const SString& text);
  // Nothing has failed and the user has not cancelled: the pass goes on.
  bool GoesOn() const { return m_result.ok() && !m_state.results.cancelled; }

  SRunState& m_state;
  SPassHost& m_host;
  SSelfUpdateSteps* m_selfUpdate;

  // The pass's outcome: its first error; a cancel is added at the end.
  SResult m_result;
  bool m_anyWork = false;
  bool m_selfUpdateFound = false;
  bool m_selfUpdatePending = false;
  bool m_movedAside = false;
  uint32_t m_fileTotal = 0;
  int64_t m_byteTotal = 0;
  SFileSpec m_launchFile;
  // The maker's Start Menu folder when it did not exist before the pass.
  SString m_menuFolder;
  // The first shortcut that could not be made: the pass ends as failed once
  // everything else is done, the installed files and records kept.
  SString m_linkError;
  SFileSet m_combined;
  std::vector<Job> m_jobs;
  SRunJournal m_journal;
  // Records fetched whole, kept until the pass succeeds, so that a run cut
  // short fetches only what it lacks.
  SItemCache m_cache;
  bool m_cacheTried = false;
  // Record files the journal saved (their folders are synced at the end).
  std::vector<SString> m_records;
};

#endif  // ORVA_APP_PASSES_INSTALL_PASS_H_
