/*
 * Runs the toolkit with no display. Control views ignore everything except text changes on static
 * texts. Those changes update the backend's record of errors, and a non-empty error text is passed
 * to the error output. Alerts go to that same output and get an unattended answer. The transfer
 * window runs the event loop until its transfer stops running. CancelModal reaches every transfer
 * window that is waiting at that moment.
 */
#include "framework/ui/headless_backend.h"

#include <cstdio>
#include <string>

#include "framework/event_queue.h"
#include "framework/ui/control.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/transfer_dialog.h"

namespace {

// How often the transfer window's wait looks at its transfer (no event
// announces that it stopped running).
constexpr int kPollMs = 50;

// Shows nothing; an error text set on a static text is reported once per
// change.
class SHeadlessControlView : public SControlView {
 public:
  SHeadlessControlView(SHeadlessBackend* backend, SControl* control)
      : m_backend(backend), m_control(control) {}
  // The view ends with its control, so the control's entry in the backend's static-text record is
  // dropped here.
  ~SHeadlessControlView() override { SUiBackend::ForgetStaticText(m_control); }

  void Update(unsigned what) override {
    // Only a change of text on a static text matters; other kinds and other change bits are
    // ignored.
    if (m_control->kind() != SControlKind::kStaticText || (what & kChangeText) == 0) return;
    const auto* text = static_cast<const SStaticText*>(m_control);
    SUiBackend::NoteStaticText(m_control, text->isError(), true);
    // An error text is reported each time its text changes. An empty error text is noted as shown
    // but never written.
    if (text->isError() && !text->text().IsEmpty()) m_backend->ReportError(text->text());
  }

 private:
  SHeadlessBackend* m_backend;
  SControl* m_control;
};

class SHeadlessWindowView : public SWindowView {
 public:
  void Update(unsigned) override {}
};

// Whoever sees the alert answers as nobody there would: Cancel, else No,
// else the first button.
int UnattendedAnswer(const SAlertLayout& layout) {
  // Cancel is preferred over No, whatever their order in the layout. For Yes/No/Cancel the answer
  // is Cancel, and for Yes/No it is No.
  for (int preferred : {kAnswerCancel, kAnswerNo}) {
    for (int answer : layout.buttons) {
      if (answer == preferred) return answer;
    }
  }
  // A layout with no buttons still gets OK.
  return layout.buttons.empty() ? kAnswerOk : layout.buttons.front();
}

}  // namespace

SHeadlessBackend::SHeadlessBackend(std::function<void(const SString&)> errorOutput)
    : m_errorOutput(std::move(errorOutput)) {}

SHeadlessBackend::~SHeadlessBackend() = default;

std::unique_ptr<SHeadlessBackend> SHeadlessBackend::CreateForStandardError() {
  return std::make_unique<SHeadlessBackend>([](const SString& text) {
    const std::string out = MessageAsLines(text);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  });
}

std::unique_ptr<SControlView> SHeadlessBackend::CreateControlView(SControl& control) {
  return std::make_unique<SHeadlessControlView>(this, &control);
}

std::unique_ptr<SWindowView> SHeadlessBackend::CreateWindowView(SFrameWindow&) {
  return std::make_unique<SHeadlessWindowView>();
}

void SHeadlessBackend::RunLoop(const std::function<bool()>& done, int pollMs) {
  SEventQueue& queue = SEventQueue::Get();
  for (;;) {
    queue.Drain();
    if (done()) return;
    // Events posted while `done` ran are drained at once instead of after a wait.
    if (queue.Count() > 0) continue;
    queue.WaitForEvents(pollMs);
  }
}

void SHeadlessBackend::RunOnce() { SEventQueue::Get().Drain(); }

int SHeadlessBackend::RunAlert(const SString& message, uint32_t flags) {
  ReportError(message);
  return UnattendedAnswer(DecodeAlertFlags(flags));
}

void SHeadlessBackend::RunTransferDialog(STransferDialog& dialog) {
  m_transfers.push_back(&dialog);
  // The stack lets CancelModal reach this dialog while it waits, including a transfer window
  // opened inside another one.
  RunLoop([&] { return !dialog.IsRunning(); }, kPollMs);
  m_transfers.pop_back();
}

void SHeadlessBackend::CancelModal() {
  for (STransferDialog* dialog : m_transfers) dialog->Cancel();
}

void SHeadlessBackend::ReportError(const SString& text) {
  if (m_errorOutput) m_errorOutput(text);
}
