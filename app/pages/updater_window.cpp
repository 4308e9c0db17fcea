#include "app/pages/updater_window.h"

#include "framework/ui/application.h"
#include "app/pages/installer_commands.h"
#include "framework/run_log.h"
#include "framework/ui/alert.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/ui_backend.h"
#include "string_ids.h"

namespace {

// Layout of the 500 x 290 window's pages (client pixels). The client area
// is what the frame's caption, menu bar and borders leave: about 494 x 246
// with the system's metrics. Controls keep 20 pixels from the sides, and
// the buttons of the bottom row (the shared one, a result or action button)
// keep 14 from the bottom edge.
constexpr SRect kStatusTextRect{20, 20, 474, 150};
constexpr SRect kStatusProgressRect{20, 160, 474, 178};
constexpr SRect kResultButtonRect{20, 208, 160, 232};
constexpr SRect kSharedButtonRect{394, 208, 474, 232};

// The progress page. The count of files left follows its label closely.
constexpr SRect kProgressTitleRect{20, 20, 474, 40};
constexpr SRect kFilesLeftLabelRect{20, 56, 160, 74};
constexpr SRect kFilesLeftRect{165, 56, 300, 74};
constexpr SRect kOverallBarRect{20, 80, 474, 98};
constexpr SRect kItemNameRect{20, 116, 474, 134};
constexpr SRect kItemBarRect{20, 140, 474, 158};
constexpr SRect kFiguresRect{20, 164, 474, 182};
constexpr SRect kTransferStatusRect{20, 186, 474, 204};

// Bytes between two turns of the event loop while an item moves: often
// enough for Cancel and repainting, rare enough not to slow the copy.
constexpr int64_t kBytesPerYield = 256 * 1024;

}  // namespace

SUpdaterWindow::SUpdaterWindow(SApplication& application, SRunState& state)
    : m_application(application), m_frame(application.mainFrame()) {
  m_frame->SetCommandTarget(this);
  m_frame->SetListener(this);
  // Coming back to the window, the user may have freed space or changed the
  // folder's rights: the choice page looks at its location again.
  m_frame->SetActivationHandler([this] { m_choicePage->WindowActivated(); });
  m_statusPage = m_frame->AddPage();
  m_choicePage = std::make_unique<SChoicePage>(*m_frame, state);
  m_progressPage = m_frame->AddPage();
  m_progressTitle = m_progressPage->AddStaticText(kProgressTitleRect);
  m_filesLeftLabel = m_progressPage->AddStaticText(kFilesLeftLabelRect, SString(kStrFilesLeft));
  m_filesLeft = m_progressPage->AddStaticText(kFilesLeftRect);
  m_overallBar = m_progressPage->AddProgressBar(kOverallBarRect);
  m_itemName = m_progressPage->AddStaticText(kItemNameRect);
  m_itemBar = m_progressPage->AddProgressBar(kItemBarRect);
  m_itemBar->SetDetail(true);
  m_figuresText = m_progressPage->AddStaticText(kFiguresRect);
  m_transferStatus = m_progressPage->AddStaticText(kTransferStatusRect);
  m_statusText = m_statusPage->AddStaticText(kStatusTextRect);
  m_statusProgress = m_statusPage->AddProgressBar(kStatusProgressRect);
  m_statusProgress->SetVisible(false);
  m_resultButton = m_statusPage->AddButton(kResultButtonRect, SString());
  m_resultButton->SetVisible(false);
  m_sharedButton =
      m_frame->sharedStrip()->AddButton(kSharedButtonRect, SString(kStrExit), kCommandQuit);
  // Escape presses it, as Exit or as the pass's Cancel.
  m_frame->SetCancelButton(m_sharedButton);
  ShowStatusPage();
  SetStatus(SString(kStrInitializing));
}

SUpdaterWindow::~SUpdaterWindow() = default;

void SUpdaterWindow::HandleCommand(uint32_t command, int32_t param1, int32_t param2) {
  SCommandTarget* target = m_commands != nullptr ? m_commands : &m_application;
  target->HandleCommand(command, param1, param2);
}

void SUpdaterWindow::ControlNotification(SControl& control, int notification) {
  if (m_choicePage->Owns(control)) m_choicePage->ControlNotification(control, notification);
}

void SUpdaterWindow::SetStatus(const SString& text, bool isError) {
  // Every failure the window reports goes to the run log as well (a text
  // already shown is not logged again).
  if (isError && !(m_statusText->isError() && m_statusText->text() == text)) RunLogError(text);
  m_statusText->SetText(text, isError);
}

const SString& SUpdaterWindow::status() const { return m_statusText->text(); }

void SUpdaterWindow::ShowStatusPage() { m_frame->ShowPage(m_statusPage); }

void SUpdaterWindow::HideStatusProgress() { m_statusProgress->SetVisible(false); }

void SUpdaterWindow::ShowResultButton(const SString& label, uint32_t command) {
  m_resultButton->SetText(label);
  m_resultButton->SetCommand(command);
  m_resultButton->SetVisible(true);
}

void SUpdaterWindow::HideResultButton() { m_resultButton->SetVisible(false); }

void SUpdaterWindow::ShowProductName(const SString& name) {
  if (name.IsEmpty()) return;
  m_frame->SetTitle(name);
  m_application.SetDisplayName(name);
}

void SUpdaterWindow::RepaintNow() { UiRepaintNow(); }

SUpdaterWindow::SStatusView SUpdaterWindow::statusView() const {
  SStatusView view;
  view.text = m_statusText->text();
  view.isError = m_statusText->isError();
  view.progressShown = m_statusProgress->visible();
  view.resultButtonShown = m_resultButton->visible();
  view.resultLabel = m_resultButton->text();
  view.resultCommand = m_resultButton->command();
  return view;
}

void SUpdaterWindow::RestoreStatusView(const SStatusView& view) {
  SetStatus(view.text, view.isError);
  m_statusProgress->SetVisible(view.progressShown);
  if (view.resultButtonShown) {
    ShowResultButton(view.resultLabel, view.resultCommand);
  } else {
    HideResultButton();
  }
}

// ---- SPassHost ----

void SUpdaterWindow::ShowStatus(const SString& text, bool isError) {
  // The text first, so that the page never shows the one before it.
  SetStatus(text, isError);
  ShowStatusPage();
}

void SUpdaterWindow::HandleInput() { UiRunOnce(); }

bool SUpdaterWindow::AskYesNo(const SString& question) {
  if (m_unattended) return true;
  return Alert(question, SString(), kAlertYesNo | kAlertQuestion) == kAnswerYes;
}

void SUpdaterWindow::ShowProgress(const SString& title, uint32_t fileCount, int64_t byteCount) {
  m_progressTitle->SetText(title);
  m_filesLeft->SetText(SString::FromUInt(fileCount));
  m_overallBar->SetRange(byteCount > 0 ? static_cast<uint64_t>(byteCount) : 0);
  m_overallBar->SetValue(0);
  m_itemName->SetText(SString());
  m_itemBar->SetRange(0);
  m_itemBar->SetValue(0);
  m_transferStatus->SetText(SString());
  m_figures.Start(byteCount);
  m_figuresText->SetText(m_figures.Text());
  for (SControl* detail : {static_cast<SControl*>(m_itemName), static_cast<SControl*>(m_itemBar),
                           static_cast<SControl*>(m_figuresText),
                           static_cast<SControl*>(m_transferStatus),
                           static_cast<SControl*>(m_filesLeftLabel),
                           static_cast<SControl*>(m_filesLeft)}) {
    detail->SetVisible(true);
  }
  m_frame->ShowPage(m_progressPage);
  UiRunOnce();
}

void SUpdaterWindow::SetFilesLeft(uint32_t fileCount) {
  m_filesLeft->SetText(SString::FromUInt(fileCount));
  UiRunOnce();
}

void SUpdaterWindow::AddToByteTotal(int64_t bytes) {
  if (bytes <= 0) return;
  // A new range starts the bar at 0: what is done stays done.
  const uint64_t done = m_overallBar->value();
  m_overallBar->SetRange(m_overallBar->range() + static_cast<uint64_t>(bytes));
  m_overallBar->SetValue(done);
  m_figures.AddToTotal(bytes);
  m_figuresText->SetText(m_figures.Text());
}

void SUpdaterWindow::BeginItem(const SString& name, int64_t size) {
  m_itemName->SetText(name);
  m_itemBar->SetRange(size > 0 ? static_cast<uint64_t>(size) : 0);
  m_itemBar->SetValue(0);
  m_transferStatus->SetText(SString());
  m_bytesSinceYield = 0;
  UiRunOnce();
}

void SUpdaterWindow::Advance(int64_t count) {
  if (count <= 0) return;
  m_overallBar->Advance(static_cast<uint64_t>(count));
  m_itemBar->Advance(static_cast<uint64_t>(count));
  // The line changes at most a few times a second; the change lets the loop
  // run, so that it is drawn.
  if (m_figures.Advance(count)) {
    m_figuresText->SetText(m_figures.Text());
    m_bytesSinceYield = kBytesPerYield;
  } else {
    m_bytesSinceYield += count;
  }
  if (m_bytesSinceYield >= kBytesPerYield) {
    m_bytesSinceYield = 0;
    UiRunOnce();
  }
}

void SUpdaterWindow::SetTransferStatus(const SString& text) {
  if (m_transferStatus->text() == text) return;
  m_transferStatus->SetText(text);
  UiRunOnce();
}

void SUpdaterWindow::ShowCleaningUp() {
  m_itemBar->SetVisible(false);
  m_transferStatus->SetVisible(false);
  // The line of figures stays, with what was done in the end.
  m_figuresText->SetText(m_figures.Text());
  m_itemName->SetText(SString(kStrCleaningUp));
  UiRepaintNow();
}

void SUpdaterWindow::ShowCancelButton(bool enabled) {
  m_sharedButton->SetText(SString(kStrCancelPass));
  m_sharedButton->SetCommand(kCommandStop);
  m_sharedButton->SetEnabled(enabled);
}

bool SUpdaterWindow::PassAcceptsCancel() const {
  return m_sharedButton->command() == kCommandStop && m_sharedButton->enabled();
}

void SUpdaterWindow::ShowExitButton() {
  m_sharedButton->SetText(SString(kStrExit));
  m_sharedButton->SetCommand(kCommandQuit);
  m_sharedButton->SetEnabled(true);
}

void SUpdaterWindow::Quit() { SEventQueue::Get().PostCommand(&m_application, kCommandQuit); }

bool SUpdaterWindow::IsRunning() const { return m_application.IsRunning(); }
