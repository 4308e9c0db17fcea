// SUpdaterRun: the installer's run sequence.
//
// Load a list file (a ".desc" product description in install mode, a ".pkl"
// pack list in update mode), scan it into the run state (app/list_scan.h),
// find what is installed, then post "ask " (the choice page) or "act " (the
// pass) to itself. Every stage after the first starts from a posted command,
// so the window repaints and Cancel is seen between stages. The stages that
// live outside (location, choice page, fetching, passes, product start) are
// the SRunSteps it is given; the window shows what it reports.
//
// Commands: "ask " shows the choice page, "act " runs the pass, "stop" asks
// whether to cancel the pass, "lnch" starts the installed product; others go
// to the application.
#ifndef ORVA_APP_UPDATER_RUN_H_
#define ORVA_APP_UPDATER_RUN_H_

#include <cstdint>
#include <string>

#include "app/list_scan.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "framework/event_queue.h"
#include "framework/sstring.h"

class SApplication;
class SUpdaterWindow;

class SUpdaterRun : public SCommandTarget, private SListScanHost {
 public:
  // `state`, `window` and `steps` are not owned and outlive the run.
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

 private:
  // SListScanHost.
  void ProductIdentified(const SProductIdentity& product) override;
  SString DefaultServerUrl() override;
  bool FetchList(const SString& url, std::string* text) override;

  // Shows what the scan gave: an invalid list, or on to the search.
  bool AfterScan(SListScanResult result);
  // Searching: reads the registry and posts "ask " or "act ".
  void FindInstalled();
  void Ask();
  void Act();
  void Finish(SStepAnswer answer);
  void Launch();
  void Stop();
  // Starts the installed product from its registry launch entry; true when
  // it started (the caller quits).
  bool StartFromLaunchEntry(bool updated);
  void ShowFailedToStart();
  void Quit();

  SApplication& m_application;
  SRunState& m_state;
  SUpdaterWindow& m_window;
  SRunSteps& m_steps;
  SListScan m_scan;
};

#endif  // ORVA_APP_UPDATER_RUN_H_
