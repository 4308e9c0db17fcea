// SUpdaterApp: the installer's application object.
//
// It owns the run: its state, the one SUpdaterWindow and the run sequence
// (SUpdaterRun), made the first time a document is opened or the default
// document is looked for: the first ".desc" file beside the executable, else
// the document of the command line or of a second copy. Only one list is
// processed per run; later documents are ignored once a list has yielded
// filesets.
//
// The command line's options (app/state/options.h) shape the run: an unattended
// run asks nothing, never hands its list to a copy that is already running
// (it ends with "already running" instead), and ends by itself. The exit
// status is the run's outcome (app/state/exit_codes.h).
#ifndef ORVA_APP_RUN_UPDATER_APP_H_
#define ORVA_APP_RUN_UPDATER_APP_H_

#include <chrono>
#include <memory>

#include "app/state/exit_codes.h"
#include "app/state/options.h"
#include "app/state/run_state.h"
#include "app/passes/run_steps.h"
#include "app/run/updater_run.h"
#include "app/pages/updater_window.h"
#include "framework/ui/application.h"
#include "framework/commands.h"

class SUpdaterApp : public SApplication {
 public:
  // `steps` (never null) provides the stages that live outside the run
  // sequence (install location and choice page, list fetching, passes,
  // product start).
  // `options`: the command line's (the entry point leaves them in
  // CurrentRunOptions for the factory, which takes no arguments); from here
  // on the run state's copy is the only one the run reads.
  explicit SUpdaterApp(std::unique_ptr<SRunSteps> steps,
                       const SRunOptions& options = CurrentRunOptions());
  ~SUpdaterApp() override;

  SString WindowClassName() const override { return "Orva-SUpdaterApp"; }
  // A copy started on a hand-off list continues the work of the copy that
  // started it, which is quitting: it never hands its list to that copy.
  bool RunsBesideEarlierCopy(const SString& commandLine) const override;
  // An unattended copy never hands its list to a running one.
  bool HandsOverToEarlierCopy() const override { return !m_state.options.Unattended(); }
  void HandleCommand(uint32_t command, int32_t param1, int32_t param2) override;
  // The run's outcome as an exit code (app/state/exit_codes.h).
  int ExitStatus() const override;
  SRunOutcome outcome() const;
  void CreateMenus() override;
  void DefaultWindowPosition(int* x, int* y) override;
  void OpenDefaultDocument() override;
  bool BeforeQuitting() override;
  void AboutBox() override;
  void OpenDocument(const SString& path) override;
  SRect PlaceMainWindow() override;

  // Null until the first document (or the look for the default one).
  SUpdaterWindow* window() const { return m_window.get(); }
  SUpdaterRun* run() const { return m_run.get(); }

 private:
  // The run log's first line: the program, its version and the options.
  void LogStart() const;
  SUpdaterRun& EnsureRun();

  std::unique_ptr<SRunSteps> m_steps;
  std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
  // Asked to end before a run existed.
  bool m_endedBeforeRun = false;
  // What the recovery of an interrupted run said at start, shown once the
  // window exists.
  SString m_recoveryText;
  SRunState m_state;
  std::unique_ptr<SUpdaterWindow> m_window;
  std::unique_ptr<SUpdaterRun> m_run;
};

// The application factory of the installer's entry point, with the
// installer's steps (app/run/product_steps.h).
std::unique_ptr<SApplication> CreateUpdaterApp();

#endif  // ORVA_APP_RUN_UPDATER_APP_H_
