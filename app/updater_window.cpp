/*
 * Builds the installer's status page inside the application's main frame: a text line, a progress
 * bar and a result button that the run shows, hides and relabels. The window is the frame's
 * command target and listener. Commands go to m_commands when it is set and to the application
 * otherwise, and a control notification goes to the choice page only when that page owns the
 * control. statusView and RestoreStatusView capture and reapply the whole status page, so a caller
 * can put other content on it and then restore it.
 */
#include "app/updater_window.h"

#include "framework/application.h"
#include "framework/commands.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/ui_backend.h"
#include "string_ids.h"

namespace {

// Layout of the 500 x 290 window's pages (client pixels).
constexpr SRect kStatusTextRect{20, 20, 470, 150};
// The text, the progress bar and the result button stack down the status page. The shared button
// sits lower, at the right edge, on the frame's shared strip rather than on a page.
constexpr SRect kStatusProgressRect{20, 160, 470, 178};
constexpr SRect kResultButtonRect{20, 200, 160, 224};
constexpr SRect kSharedButtonRect{390, 220, 470, 244};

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
  // The progress page, for the installation pass.
  m_frame->AddPage();
  m_statusText = m_statusPage->AddStaticText(kStatusTextRect);
  m_statusProgress = m_statusPage->AddProgressBar(kStatusProgressRect);
  // The progress bar and the result button start hidden, so the first view shows only the text
  // "Initializing...".
  m_statusProgress->SetVisible(false);
  m_resultButton = m_statusPage->AddButton(kResultButtonRect, SString());
  m_resultButton->SetVisible(false);
  m_frame->sharedStrip()->AddButton(kSharedButtonRect, SString(kStrExit), kCommandQuit);
  ShowStatusPage();
  SetStatus(SString(kStrInitializing));
}

SUpdaterWindow::~SUpdaterWindow() = default;

void SUpdaterWindow::HandleCommand(uint32_t command, int32_t param1, int32_t param2) {
  // With no target set, every command falls to the application, including the shared button's
  // kCommandQuit.
  SCommandTarget* target = m_commands != nullptr ? m_commands : &m_application;
  target->HandleCommand(command, param1, param2);
}

void SUpdaterWindow::ControlNotification(SControl& control, int notification) {
  if (m_choicePage->Owns(control)) m_choicePage->ControlNotification(control, notification);
}

void SUpdaterWindow::SetStatus(const SString& text, bool isError) {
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
  // An empty name leaves both the title and the application's display name as they were.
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
  // The bar's visibility is set directly rather than through HideStatusProgress, because the saved
  // view may have it shown.
  m_statusProgress->SetVisible(view.progressShown);
  if (view.resultButtonShown) {
    ShowResultButton(view.resultLabel, view.resultCommand);
  } else {
    HideResultButton();
  }
}
