/*
 * Runs the toolkit as text. Views print through PrintText and PrintProgress, and each modal run
 * pushes its waiter onto m_waiters for its length, then spins RunLoop until its condition holds.
 * RunLoop delivers SEventQueue's events; when the queue is empty, FeedWaiter hands the oldest
 * pending line to the innermost waiter, or to the frame waiter when no dialog waits. On the
 * console a reader thread posts stdin's lines as events, so m_pending and m_inputEnded change only
 * on the main thread.
 */
#include "framework/ui/text/text_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "framework/event_queue.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/text/console.h"
#include "framework/ui/text/text_views.h"
#include "framework/ui/text/text_waiters.h"
#include "framework/ui/transfer_dialog.h"
#include "string_ids.h"

namespace {

// How often a waiting loop looks at conditions no event announces (the
// transfer window's due time and the transfer's running flag).
constexpr int kPollMs = 50;

// Keeps a waiter on the backend's stack for the length of a modal wait.
class SWaiterScope {
 public:
  // The pop in the destructor runs on every exit from the modal run, so nested runs keep the stack
  // innermost last.
  SWaiterScope(std::vector<STextWaiter*>* stack, STextWaiter* waiter) : m_stack(stack) {
    m_stack->push_back(waiter);
  }
  ~SWaiterScope() { m_stack->pop_back(); }

 private:
  std::vector<STextWaiter*>* m_stack;
};

// A line (or the end) of stdin, delivered on the main thread.
class STextInputEvent : public SEvent {
 public:
  // When `end` is true, `line` is ignored.
  STextInputEvent(STextBackend* backend, const SString& line, bool end)
      : SEvent(nullptr, 0), m_backend(backend), m_line(line), m_end(end) {}
  // Runs on the main thread from the queue, never on the reader thread.
  void Deliver() override {
    if (m_end) {
      m_backend->PushEndOfInput();
    } else {
      m_backend->PushInput(m_line);
    }
  }

 private:
  STextBackend* m_backend;
  SString m_line;
  bool m_end;
};

}  // namespace

STextBackend::STextBackend(Io io)
    : m_io(std::move(io)), m_frameWaiter(std::make_unique<STextFrameWaiter>(this, &m_windows)) {}

STextBackend::~STextBackend() {
  // A reader blocked on stdin cannot be woken; it only ever posts events, and
  // the console backend is never destroyed, so it is left to the process end.
  if (m_reader.joinable()) m_reader.detach();
}

std::unique_ptr<STextBackend> STextBackend::CreateForConsole() {
  Io io;
  io.write = [](const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
  };
  io.terminal = ConsoleOutputIsTerminal();
  io.setEcho = [](bool on) { ConsoleSetInputEcho(on); };
  auto backend = std::make_unique<STextBackend>(std::move(io));
  // Only this flag makes RunLoop start the stdin reader; other backends get their lines through
  // PushInput.
  backend->m_readsConsole = true;
  return backend;
}

void STextBackend::StartReadingStdin() {
  if (m_reader.joinable()) return;
  m_reader = std::thread([this] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // Dropping a trailing CR lets CR LF input match labels just as LF input does.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      SEventQueue::Get().Post(std::make_unique<STextInputEvent>(
          this, SString::FromView(line), false));
    }
    // Once getline fails, exactly one end-of-input event follows the last line.
    SEventQueue::Get().Post(std::make_unique<STextInputEvent>(this, SString(), true));
  });
}

void STextBackend::PushInput(const SString& line) { m_pending.push_back(line); }

void STextBackend::PushEndOfInput() { m_inputEnded = true; }

std::unique_ptr<SControlView> STextBackend::CreateControlView(SControl& control) {
  return std::make_unique<STextControlView>(this, &control);
}

std::unique_ptr<SWindowView> STextBackend::CreateWindowView(SFrameWindow& window) {
  // The frame waiter holds &m_windows, so it sees this window until WindowDestroyed removes it.
  m_windows.push_back(&window);
  return std::make_unique<STextWindowView>(this, &window);
}

void STextBackend::WindowDestroyed(SFrameWindow& window) {
  m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), &window), m_windows.end());
}

STextWaiter* STextBackend::CurrentWaiter() {
  if (!m_waiters.empty()) return m_waiters.back();
  return m_frameWaiter.get();
}

void STextBackend::RawWrite(const std::string& bytes) {
  if (m_io.write) m_io.write(bytes);
}

// A terminal progress line has no newline, so it must be closed before other text starts.
void STextBackend::EndProgressLine() {
  if (!m_progressLineOpen) return;
  m_progressLineOpen = false;
  RawWrite("\n");
}

void STextBackend::PrintText(const SString& text) {
  EndProgressLine();
  RawWrite(MessageAsLines(text));
}

// Clamps to 0..100; for example, 57 gives step 5 and the line "[#####.....]  57%".
void STextBackend::PrintProgress(int percent, int* lastStep) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  int step = percent / 10;
  char bar[11];
  for (int i = 0; i < 10; ++i) bar[i] = i < step ? '#' : '.';
  bar[10] = '\0';
  // The longest line, "[##########] 100%", is 17 characters.
  char line[40];
  std::snprintf(line, sizeof line, "[%s] %3d%%", bar, percent);
  if (m_io.terminal) {
    // On a terminal the last step is the percentage: the line is redrawn
    // only when it would read differently.
    if (percent == *lastStep && m_progressLineOpen) return;
    *lastStep = percent;
    RawWrite(std::string("\r") + line);
    m_progressLineOpen = true;
    return;
  }
  // Off a terminal `lastStep` holds tens: from -1, 0 % prints, and then one line per step, eleven
  // in all up to 100 %.
  if (step == *lastStep) return;
  *lastStep = step;
  RawWrite(std::string(line) + "\n");
}

void STextBackend::Echo(bool on) {
  if (m_io.terminal && m_io.setEcho) m_io.setEcho(on);
}

bool STextBackend::FeedWaiter(bool busy) {
  if (m_noInput) {
    // Nobody answers: a dialog's wait ends as at the end of input; the
    // windows just wait for the program.
    if (busy || m_waiters.empty()) return false;
    // While busy, nothing is ended; a pushed dialog is answered as at the end of input, and the
    // windows get nothing.
    return m_waiters.back()->EndOfInput();
  }
  STextWaiter* waiter = CurrentWaiter();
  if (waiter == nullptr || !waiter->Ready()) return false;
  // During work only a line the waiter can act on now is taken; any other line stays first in the
  // queue, blocking the lines behind it.
  if (busy || !waiter->WaitsForUser()) {
    if (m_pending.empty() || !waiter->AcceptsWhileBusy(m_pending.front())) return false;
    SString line = m_pending.front();
    m_pending.pop_front();
    // A terminal already echoed the typed line; elsewhere the transcript shows it.
    if (!m_io.terminal) PrintText("> " + line);
    waiter->Accept(line);
    return true;
  }
  bool isFrame = waiter == m_frameWaiter.get();
  // A changed window reprints its actions and rearms the frame waiter.
  if (isFrame && m_windowChanged) {
    waiter->actionsPrinted = false;
    m_frameWaiter->Rearm();
  }
  if (!waiter->actionsPrinted) {
    waiter->PrintActions();
    waiter->actionsPrinted = true;
    // Only the frame waiter clears the flag, so after a dialog the windows print their actions
    // again.
    if (isFrame) m_windowChanged = false;
  }
  if (!m_pending.empty()) {
    SString line = m_pending.front();
    m_pending.pop_front();
    // A waiter that does not echo input gets only ">", so a password never reaches the output.
    if (!m_io.terminal) PrintText(waiter->EchoesInput() ? "> " + line : SString(">"));
    // A refused line that is not blank gets "not understood"; in either case the actions are
    // listed again.
    if (!waiter->Accept(line)) {
      // An empty line only asks for the choices again.
      SString trimmed = line;
      trimmed.Trim();
      if (!trimmed.IsEmpty()) PrintText(SString::Substitute(SString(kStrTextModeNotUnderstood), line));
      waiter->PrintActions();
    }
    return true;
  }
  // End of input reaches the waiter only after every pending line has been consumed.
  if (m_inputEnded) return waiter->EndOfInput();
  return false;
}

namespace {

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// Lines are fed only when the queue is empty, so posted events are delivered first; `done` is
// checked again after feeding because a line can end the wait. After a fed line, or with events
// queued, the loop goes round without waiting.
void STextBackend::RunLoop(const std::function<bool()>& done, int pollMs) {
  // The reader starts lazily, so a program that never waits never reads stdin.
  if (m_readsConsole && !m_noInput) StartReadingStdin();
  SEventQueue& queue = SEventQueue::Get();
  for (;;) {
    queue.Drain();
    if (done()) return;
    bool fed = false;
    if (queue.Count() == 0) fed = FeedWaiter(false);
    if (done()) return;
    if (fed || queue.Count() > 0) continue;
    queue.WaitForEvents(pollMs);
  }
}

// One pass during work: busy feeding takes only lines the waiter accepts while busy.
void STextBackend::RunOnce() {
  SEventQueue::Get().Drain();
  FeedWaiter(true);
}

int STextBackend::RunAlert(const SString& message, uint32_t flags) {
  SAlertLayout layout = DecodeAlertFlags(flags);
  STextAlertWaiter waiter(this, layout);
  SWaiterScope scope(&m_waiters, &waiter);
  PrintText(message);
  RunLoop([&] { return waiter.answered != kAnswerNone; });
  // Each modal run marks the windows changed so their actions print again at the next frame wait.
  MarkWindowChanged();
  return waiter.answered;
}

bool STextBackend::RunPasswordDialog(SPasswordDialog& dialog) {
  STextPasswordWaiter waiter(this);
  SWaiterScope scope(&m_waiters, &waiter);
  PrintText(SString(kStrPasswordTitle));
  PrintText(SString::Substitute(SString(kStrPasswordPrompt), dialog.host()));
  RunLoop([&] { return waiter.finished; });
  MarkWindowChanged();
  // On Cancel the dialog's fields stay as they were.
  if (!waiter.confirmed) return false;
  dialog.SetFields(waiter.user, waiter.password);
  return true;
}

void STextBackend::RunTransferDialog(STransferDialog& dialog) {
  STextTransferWaiter waiter(this, &dialog);
  SWaiterScope scope(&m_waiters, &waiter);
  uint64_t start = NowMs();
  auto done = [&] {
    if (!dialog.IsRunning()) return true;
    // The window's text and actions print once, when the delay measured from the start has
    // elapsed.
    if (!dialog.shown() && dialog.IsDue(NowMs() - start)) {
      dialog.MarkShown();
      PrintText(dialog.message());
      waiter.PrintActions();
    }
    return false;
  };
  // Polling catches the due time and the running flag, which no event announces.
  RunLoop(done, kPollMs);
  MarkWindowChanged();
}

bool STextBackend::RunFolderChooser(SString& path, const SString& prompt) {
  STextFolderWaiter waiter(this, prompt, path);
  SWaiterScope scope(&m_waiters, &waiter);
  RunLoop([&] { return waiter.finished; });
  MarkWindowChanged();
  if (!waiter.confirmed) return false;
  path = waiter.chosen;
  return true;
}

// Every stacked waiter is dismissed, not only the innermost, and the wake makes a blocked
// WaitForEvents return so each `done` is checked again.
void STextBackend::CancelModal() {
  for (STextWaiter* waiter : m_waiters) waiter->Dismiss();
  SEventQueue::Get().Wake();
}

// The platform's backend is the console one.
std::unique_ptr<SUiBackend> CreatePlatformUiBackend() {
  return STextBackend::CreateForConsole();
}
