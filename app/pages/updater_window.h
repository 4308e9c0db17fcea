// SUpdaterWindow: the installer's one window. It shows the state of the run
// and forwards what the user does; the run itself is SUpdaterRun's.
//
// The window lives in the application's main frame: it adds three pages
// (status, choice, progress) and the shared button ("E&xit", the quit
// command). It is the frame's command target and listener: commands go on to
// the run sequence (or, without one, to the application), notifications of
// the choice page's controls go to the choice page.
#ifndef ORVA_APP_PAGES_UPDATER_WINDOW_H_
#define ORVA_APP_PAGES_UPDATER_WINDOW_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "app/pages/choice_page.h"
#include "app/passes/pass_host.h"
#include "app/pages/progress_figures.h"
#include "app/state/run_state.h"
#include "framework/event_queue.h"
#include "framework/sstring.h"
#include "framework/ui/control.h"

class SApplication;
class SButton;
class SFrameWindow;
class SPage;
class SProgressBar;
class SStaticText;

class SUpdaterWindow : public SCommandTarget, public SControlListener, public SPassHost {
 public:
  // Builds the pages in `application`'s main frame and shows the status page
  // with "Initializing...". The choice page reads and writes `state`.
  SUpdaterWindow(SApplication& application, SRunState& state);
  ~SUpdaterWindow() override;
  SUpdaterWindow(const SUpdaterWindow&) = delete;
  SUpdaterWindow& operator=(const SUpdaterWindow&) = delete;

  // Where commands go (not owned; null: to the application).
  void SetCommandHandler(SCommandTarget* handler) { m_commands = handler; }
  // Nobody answers questions (--quiet, --passive): AskYesNo answers Yes
  // without asking - the one question of a pass is the uninstall
  // confirmation, which the command line has answered.
  void SetUnattended(bool unattended) { m_unattended = unattended; }
  // The pass shows its Cancel button, enabled: a cancel now stops it.
  bool PassAcceptsCancel() const;

  // Commands of the frame's buttons and menus, and the ones the run posts.
  void HandleCommand(uint32_t command, int32_t param1, int32_t param2) override;
  void ControlNotification(SControl& control, int notification) override;

  // The status line: a new text is shown at once; the text already shown
  // changes nothing. `isError` marks a text that reports a failure.
  void SetStatus(const SString& text, bool isError = false);
  const SString& status() const;
  void ShowStatusPage();
  // The status page's progress bar (shown by the pass) goes away.
  void HideStatusProgress();
  // A second button on the status page ("%1 Again", "Start It Now!") that
  // posts `command`; hidden until a result needs it.
  void ShowResultButton(const SString& label, uint32_t command);
  void HideResultButton();
  // The product's name becomes the window's title and the application's
  // display name (alert titles).
  void ShowProductName(const SString& name);
  // Draws what is pending now, before long work goes on.
  void RepaintNow() override;

  // What the status page shows, to be put back when a step that changed it
  // came to nothing.
  struct SStatusView {
    SString text;
    bool isError = false;
    bool progressShown = false;
    bool resultButtonShown = false;
    SString resultLabel;
    uint32_t resultCommand = 0;
  };
  SStatusView statusView() const;
  void RestoreStatusView(const SStatusView& view);

  SChoicePage& choicePage() { return *m_choicePage; }
  // The clock of the progress page's speed and time left (milliseconds;
  // null: the system's monotonic clock).
  void SetProgressClock(SProgressFigures::Clock clock) {
    m_figures = SProgressFigures(std::move(clock));
  }

  // ---- SPassHost: the passes' view of the window ----
  void ShowStatus(const SString& text, bool isError = false) override;
  void HandleInput() override;
  bool AskYesNo(const SString& question) override;
  void ShowProgress(const SString& title, uint32_t fileCount, int64_t byteCount) override;
  void AddToByteTotal(int64_t bytes) override;
  void SetFilesLeft(uint32_t fileCount) override;
  void BeginItem(const SString& name, int64_t size) override;
  void Advance(int64_t count) override;
  void SetTransferStatus(const SString& text) override;
  void ShowCleaningUp() override;
  void ShowCancelButton(bool enabled) override;
  void ShowExitButton() override;
  void Quit() override;
  bool IsRunning() const override;

  // The progress page's controls, for tests.
  SStaticText* progressTitle() const { return m_progressTitle; }
  SStaticText* filesLeft() const { return m_filesLeft; }
  SProgressBar* overallBar() const { return m_overallBar; }
  SStaticText* itemName() const { return m_itemName; }
  SProgressBar* itemBar() const { return m_itemBar; }
  SStaticText* transferStatus() const { return m_transferStatus; }
  SStaticText* figures() const { return m_figuresText; }
  SButton* sharedButton() const { return m_sharedButton; }

 private:
  SApplication& m_application;
  SCommandTarget* m_commands = nullptr;
  bool m_unattended = false;
  SFrameWindow* m_frame;
  SPage* m_statusPage = nullptr;
  std::unique_ptr<SChoicePage> m_choicePage;
  SStaticText* m_statusText = nullptr;
  SProgressBar* m_statusProgress = nullptr;
  SButton* m_resultButton = nullptr;
  SButton* m_sharedButton = nullptr;

  SPage* m_progressPage = nullptr;
  SStaticText* m_progressTitle = nullptr;
  SStaticText* m_filesLeftLabel = nullptr;
  SStaticText* m_filesLeft = nullptr;
  SProgressBar* m_overallBar = nullptr;
  SStaticText* m_itemName = nullptr;
  SProgressBar* m_itemBar = nullptr;
  SStaticText* m_transferStatus = nullptr;
  // Bytes done of the total, speed and time left, under the bars.
  SStaticText* m_figuresText = nullptr;
  SProgressFigures m_figures;
  // The progress page lets the loop run at most this often while bytes
  // move (every text change still runs it).
  int64_t m_bytesSinceYield = 0;
};

#endif  // ORVA_APP_PAGES_UPDATER_WINDOW_H_
