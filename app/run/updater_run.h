// SUpdaterRun: the installer's run sequence.
//
// Load a list file (a ".desc" product description in install mode, a ".pkl"
// pack list in update mode), scan it into the run state (app/records/list_scan.h),
// find what is installed, then post "ask " (the choice page) or "act " (the
// pass) to itself. Every stage after the first starts from a posted command,
// so the window repaints and Cancel is seen between stages. The stages that
// live outside (location, choice page, fetching, passes, product start) are
// the SRunSteps it is given; the window shows what it reports.
//
// Commands: "ask " shows the choice page, "act " runs the pass, "stop" asks
// whether to cancel the pass, "lnch" starts the installed product, 60008
// (the window closed) cancels the run; others go to the application.
//
// Unattended runs (--quiet, --passive: app/state/options.h) ask nothing: "ask "
// takes the Easy choice or --components and the proposed location or
// --location, checks the location as the choice page does and goes on to
// "act "; the uninstall confirmation counts as Yes, a retry question as No;
// every ending ends the run.
//
// The run keeps its outcome (app/state/exit_codes.h), which becomes the exit
// status: a run the user leaves before anything failed succeeded; an error
// shown fails it, a pass that succeeds afterwards makes it a success again;
// a confirmed Cancel cancels it. A cancel from outside (SIGINT, SIGTERM, the
// window closed: RequestCancel) is a confirmed Cancel: during the pass the
// pass rolls back, and either way the run ends.
#ifndef ORVA_APP_RUN_UPDATER_RUN_H_
#define ORVA_APP_RUN_UPDATER_RUN_H_

#include <cstdint>
#include <string>

#include <vector>

#include "app/state/exit_codes.h"
#include "app/records/list_scan.h"
#include "app/state/options.h"
#include "app/state/run_state.h"
#include "app/passes/run_steps.h"
#include "app/trust/signature_check.h"
#include "framework/event_queue.h"
#include "framework/sstring.h"

class SApplication;
class SUpdaterWindow;

class SUpdaterRun : public SCommandTarget, private SListScanHost, private SSignatureFetcher {
 public:
  // `state`, `window` and `steps` are not owned and outlive the run; the
  // run's options are the state's.
  SUpdaterRun(SApplication& application, SRunState& state, SUpdaterWindow& window,
              SRunSteps& steps);
  ~SUpdaterRun() override;
  SUpdaterRun(const SUpdaterRun&) = delete;
  SUpdaterRun& operator=(const SUpdaterRun&) = delete;

  // Loading: reads the list file at `path` unless a list is loaded already
  // (one list per run) or the path names no existing file.
  void LoadListFile(const SString& path);
  // Processing: scans list text (NUL-terminated; `handOff`: a hand-off list)
  // and on success goes on to find what is installed. False when the text
  // was invalid.
  bool ProcessList(const char* text, bool handOff);

  void HandleCommand(uint32_t command, int32_t param1, int32_t param2) override;

  const SRunState& state() const { return m_state; }

  // How the run has ended so far.
  SRunOutcome outcome() const { return m_outcome; }
  // A confirmed Cancel from outside the window's buttons.
  void RequestCancel();
  // Start-up gave no list to work on: an unattended run fails and ends.
  void NoListToOpen();
  bool HasList() const { return !m_state.filesets.empty(); }

 private:
  // SListScanHost.
  void ProductIdentified(const SProductIdentity& product) override;
  SString DefaultServerUrl() override;
  bool FetchList(const SString& url, std::string* text) override;
  // SSignatureFetcher.
  bool FetchSignature(const SRunState& state, const SString& serverUrl, const SString& archive,
                      std::string* text) override;
  bool FetchPatchSignature(const SRunState& state, const SString& serverUrl,
                           const SString& archive, std::string* text) override;
  Got FetchMetadata(const SRunState& state, const SString& url, std::string* text,
                    SString* why) override;

  // Shows what the scan gave: an invalid list, or on to the search.
  bool AfterScan(SListScanResult result);
  // Searching: reads the registry, verifies the publisher's signatures
  // (app/trust/signature_check.h) and posts "ask " or "act ".
  void FindInstalled();
  void Ask();
  void Act();
  // Shows how the install pass ended (`result`) and goes on from there.
  void Finish(const SResult& result);
  void Launch();
  void Stop();
  // Starts the installed product from its registry launch entry; true when
  // it started (the caller quits). `automatic`: not asked for by the user
  // (--no-start keeps such starts from happening).
  bool StartFromLaunchEntry(bool updated, bool automatic = true);
  // Unattended "ask ": the choice without the page. False when the run
  // ended.
  bool ChooseUnattended();
  bool ApplyComponents();
  // Unattended install mode: the location of --location (made when
  // missing) or the proposed one, checked as the choice page checks it.
  bool SettleLocation();
  // The run cannot go on: `text` is shown as an error and the run has
  // failed; an unattended run ends.
  void Fail(const SString& text);
  // Records how the run ended so far; once the run is ending it stays.
  void SetOutcome(SRunOutcome outcome);
  // Ends the run with `outcome`.
  void EndRun(SRunOutcome outcome);
  bool Unattended() const { return m_options.Unattended(); }
  // Lets events run for `ms` milliseconds; false when the run was cancelled
  // from outside meanwhile.
  bool PauseRun(int ms);
  void ShowFailedToStart();
  void Quit();

  SApplication& m_application;
  SRunState& m_state;
  SUpdaterWindow& m_window;
  SRunSteps& m_steps;
  const SRunOptions& m_options;  // the state's
  SListScan m_scan;
  SRunOutcome m_outcome = SRunOutcome::kSucceeded;
  // The outcome was set by something the run did (not only assumed).
  bool m_outcomeKnown = false;
  // The run is ending: its outcome stays as it is.
  bool m_ending = false;
  bool m_inPass = false;
  // A cancel from outside came: the run ends after the pass.
  bool m_cancelRequested = false;
  // Folders made above the command line's location (it is made itself only
  // when the pass starts); removed again while empty when the run ends.
  std::vector<SString> m_madeFolders;
};

#endif  // ORVA_APP_RUN_UPDATER_RUN_H_
