#include "framework/ui/text/text_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "framework/event_queue.h"
#include "framework/folder_chooser.h"
#include "framework/ui/control.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/text/console.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/tree_control.h"
#include "string_ids.h"

namespace {

// How often a waiting loop looks at conditions no event announces (the
// transfer window's due time and the transfer's running flag).
constexpr int kPollMs = 50;

SString JoinLabels(const std::vector<SString>& labels) {
  SString joined;
  for (const SString& label : labels) {
    if (!joined.IsEmpty()) joined += ", ";
    joined += label;
  }
  return joined;
}

bool StartsWithWord(const SString& line, const char* word, SString* rest) {
  SString trimmed = line;
  trimmed.TrimLeft();
  int length = static_cast<int>(std::char_traits<char>::length(word));
  if (trimmed.GetLength() <= length || !trimmed.StartsWith(word, false)) return false;
  char after = trimmed[length];
  if (after != ' ' && after != '\t') return false;
  *rest = trimmed.Mid(length);
  rest->Trim();
  return true;
}

}  // namespace

// Something that waits for the user and takes input lines: the windows (when
// nothing else waits), or a modal dialog.
class STextWaiter {
 public:
  explicit STextWaiter(STextBackend* backend) : m_backend(backend) {}
  virtual ~STextWaiter() = default;

  // Whether it can take input now (a frame with no shown window cannot).
  virtual bool Ready() const { return true; }
  // Whether the program waits for the user while this waiter is innermost;
  // false for waits that end by themselves (the transfer window).
  virtual bool WaitsForUser() const { return true; }
  // Prints the actions it accepts.
  virtual void PrintActions() = 0;
  // Acts on a line; false when the line means nothing here.
  virtual bool Accept(const SString& line) = 0;
  // Whether `line` names an action available while the program works.
  virtual bool AcceptsWhileBusy(const SString& /*line*/) const { return false; }
  // The input ended: answers with Exit, Cancel or No. Answers whether it did
  // anything.
  virtual bool EndOfInput() = 0;
  // Whether a consumed line may be shown back (never for a password).
  virtual bool EchoesInput() const { return true; }

  bool actionsPrinted = false;

 protected:
  STextBackend* m_backend;
};

namespace {

// The windows of the program, waiting for the user when no dialog does.
class STextFrameWaiter : public STextWaiter {
 public:
  STextFrameWaiter(STextBackend* backend, const std::vector<SFrameWindow*>* windows)
      : STextWaiter(backend), m_windows(windows) {}

  bool Ready() const override { return Front() != nullptr; }

  void PrintActions() override {
    SFrameWindow* window = Front();
    if (window == nullptr) return;
    std::vector<SString> labels;
    ForEachShownControl(window, [&](SControl& control) {
      if (!control.enabled()) return false;
      if (control.kind() == SControlKind::kButton) {
        labels.push_back(PlainLabel(control.text()));
      } else if (control.kind() == SControlKind::kPopup) {
        for (const SString& item : static_cast<SPopup&>(control).items()) {
          labels.push_back(PlainLabel(item));
        }
      } else if (control.kind() == SControlKind::kTree) {
        labels.push_back(SString(kStrTextModeTreeActions));
      }
      return false;
    });
    for (const SMenu& menu : window->menus()) {
      for (const SMenuItem& item : menu.items) {
        SString label = PlainLabel(item.label);
        bool listed = false;
        for (const SString& known : labels) listed = listed || known.CompareNoCase(label) == 0;
        if (!listed) labels.push_back(label);
      }
    }
    m_backend->PrintText(SString::Substitute(SString(kStrTextModeActions), JoinLabels(labels)));
  }

  bool Accept(const SString& line) override {
    SFrameWindow* window = Front();
    if (window == nullptr) return false;
    SString path;
    bool tick = StartsWithWord(line, "tick", &path);
    bool untick = !tick && StartsWithWord(line, "untick", &path);
    bool done = false;
    ForEachShownControl(window, [&](SControl& control) {
      if (!control.enabled()) return false;
      switch (control.kind()) {
        case SControlKind::kButton:
          if (!tick && !untick && LabelMatches(control.text(), line)) {
            done = static_cast<SButton&>(control).Press();
          }
          break;
        case SControlKind::kPopup: {
          auto& popup = static_cast<SPopup&>(control);
          for (size_t i = 0; i < popup.items().size() && !tick && !untick; ++i) {
            if (LabelMatches(popup.items()[i], line)) {
              done = popup.Choose(static_cast<int>(i));
              break;
            }
          }
          break;
        }
        case SControlKind::kTree:
          if (tick || untick) done = static_cast<STreeControl&>(control).SetStateByUser(path, tick);
          break;
        default:
          break;
      }
      return done;
    });
    if (done) return true;
    for (const SMenu& menu : window->menus()) {
      for (const SMenuItem& item : menu.items) {
        if (LabelMatches(item.label, line)) {
          window->PostCommand(item.command);
          return true;
        }
      }
    }
    return false;
  }

  bool AcceptsWhileBusy(const SString& line) const override {
    SFrameWindow* window = Front();
    if (window == nullptr) return false;
    bool found = false;
    ForEachShownControl(window, [&](SControl& control) {
      found = control.kind() == SControlKind::kButton && control.enabled() &&
              LabelMatches(control.text(), line);
      return found;
    });
    return found;
  }

  bool EndOfInput() override {
    SFrameWindow* window = Front();
    if (window == nullptr || m_answeredEnd) return false;
    m_answeredEnd = true;
    for (int id : {kStrExit, kStrCancel, kStrCancelPass, kStrNo}) {
      SString label(id);
      SButton* match = nullptr;
      ForEachShownControl(window, [&](SControl& control) {
        if (control.kind() == SControlKind::kButton && control.enabled() &&
            LabelMatches(control.text(), PlainLabel(label))) {
          match = static_cast<SButton*>(&control);
        }
        return match != nullptr;
      });
      if (match != nullptr && match->Press()) return true;
    }
    // Nothing to press: the window is asked to quit, as its menu would.
    window->PostCommand(kCommandQuit);
    return true;
  }

  // The window changed since the end of input was answered: answer again.
  void Rearm() { m_answeredEnd = false; }

 private:
  SFrameWindow* Front() const {
    for (SFrameWindow* window : *m_windows) {
      if (window->shown()) return window;
    }
    return nullptr;
  }

  // Visits the shown controls of the current page, then of the shared strip,
  // until `visit` answers true.
  template <typename Visit>
  static void ForEachShownControl(SFrameWindow* window, Visit visit) {
    for (SPage* page : {window->currentPage(), window->sharedStrip()}) {
      if (page == nullptr) continue;
      for (const auto& control : page->controls()) {
        if (control->IsShown() && visit(*control)) return;
      }
    }
  }

  const std::vector<SFrameWindow*>* m_windows;
  bool m_answeredEnd = false;
};

// Keeps a waiter on the backend's stack for the length of a modal wait.
class SWaiterScope {
 public:
  SWaiterScope(std::vector<STextWaiter*>* stack, STextWaiter* waiter) : m_stack(stack) {
    m_stack->push_back(waiter);
  }
  ~SWaiterScope() { m_stack->pop_back(); }

 private:
  std::vector<STextWaiter*>* m_stack;
};

class STextAlertWaiter : public STextWaiter {
 public:
  STextAlertWaiter(STextBackend* backend, const SAlertLayout& layout)
      : STextWaiter(backend), m_layout(layout) {}

  void PrintActions() override {
    std::vector<SString> labels;
    for (int answer : m_layout.buttons) labels.push_back(PlainLabel(AlertButtonLabel(answer)));
    m_backend->PrintText(SString::Substitute(SString(kStrTextModeActions), JoinLabels(labels)));
  }

  bool Accept(const SString& line) override {
    for (int answer : m_layout.buttons) {
      if (LabelMatches(AlertButtonLabel(answer), line)) {
        answered = answer;
        return true;
      }
    }
    return false;
  }

  bool EndOfInput() override {
    for (int preferred : {kAnswerCancel, kAnswerNo}) {
      for (int answer : m_layout.buttons) {
        if (answer == preferred) {
          answered = answer;
          return true;
        }
      }
    }
    answered = m_layout.buttons.empty() ? kAnswerOk : m_layout.buttons.front();
    return true;
  }

  int answered = kAnswerNone;

 private:
  SAlertLayout m_layout;
};

class STextPasswordWaiter : public STextWaiter {
 public:
  explicit STextPasswordWaiter(STextBackend* backend) : STextWaiter(backend) {}

  void PrintActions() override {
    if (m_askingPassword) {
      m_backend->PrintText(SString(kStrPasswordPassword));
    } else {
      m_backend->PrintText(SString(kStrTextModeUserCancels));
      m_backend->PrintText(SString(kStrPasswordUser));
    }
  }

  bool Accept(const SString& line) override {
    if (!m_askingPassword) {
      SString name = line;
      name.Trim();
      if (name.IsEmpty()) {
        finished = true;  // Cancel
        return true;
      }
      user = name;
      m_askingPassword = true;
      m_backend->Echo(false);
      PrintActions();
      return true;
    }
    password = line;
    m_backend->Echo(true);
    confirmed = true;
    finished = true;
    return true;
  }

  bool EndOfInput() override {
    if (m_askingPassword) m_backend->Echo(true);
    finished = true;
    return true;
  }

  bool EchoesInput() const override { return !m_askingPassword; }

  bool finished = false;
  bool confirmed = false;
  SString user;
  SString password;

 private:
  bool m_askingPassword = false;
};

class STextFolderWaiter : public STextWaiter {
 public:
  STextFolderWaiter(STextBackend* backend, const SString& prompt, const SString& path)
      : STextWaiter(backend), m_prompt(prompt), m_path(path) {}

  void PrintActions() override {
    if (!m_prompt.IsEmpty()) m_backend->PrintText(m_prompt);
    if (!m_path.IsEmpty()) m_backend->PrintText(m_path);
    m_backend->PrintText(SString(kStrTextModeFolderPrompt));
  }

  bool Accept(const SString& line) override {
    SString typed = line;
    typed.Trim();
    if (typed.IsEmpty()) {
      finished = true;  // Cancel
      return true;
    }
    if (!ConsoleEnsureFolder(typed)) {
      m_backend->PrintText(SString(kStrFolderNotCreated));
      PrintActions();
      return true;
    }
    chosen = typed;
    confirmed = true;
    finished = true;
    return true;
  }

  bool EndOfInput() override {
    finished = true;
    return true;
  }

  bool finished = false;
  bool confirmed = false;
  SString chosen;

 private:
  SString m_prompt;
  SString m_path;
};

class STextTransferWaiter : public STextWaiter {
 public:
  STextTransferWaiter(STextBackend* backend, STransferDialog* dialog)
      : STextWaiter(backend), m_dialog(dialog) {}

  bool WaitsForUser() const override { return false; }
  void PrintActions() override {
    m_backend->PrintText(
        SString::Substitute(SString(kStrTextModeActions), PlainLabel(SString(kStrCancel))));
  }
  bool Accept(const SString& line) override {
    if (!AcceptsWhileBusy(line)) return false;
    m_dialog->Cancel();
    return true;
  }
  bool AcceptsWhileBusy(const SString& line) const override {
    return m_dialog->shown() && !m_dialog->cancelled() && LabelMatches(SString(kStrCancel), line);
  }
  // The transfer ends by itself; the end of input cancels nothing.
  bool EndOfInput() override { return false; }

 private:
  STransferDialog* m_dialog;
};

// A line (or the end) of stdin, delivered on the main thread.
class STextInputEvent : public SEvent {
 public:
  STextInputEvent(STextBackend* backend, const SString& line, bool end)
      : SEvent(nullptr, 0), m_backend(backend), m_line(line), m_end(end) {}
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

// The display of one control in text.
class STextControlView : public SControlView {
 public:
  STextControlView(STextBackend* backend, SControl* control) : m_backend(backend), m_control(control) {}

  void Update(unsigned what) override {
    bool shown = m_control->IsShown();
    if (!shown) {
      if (m_wasShown) m_backend->MarkWindowChanged();
      m_wasShown = false;
      return;
    }
    bool appeared = !m_wasShown;
    m_wasShown = true;
    if (appeared || (what & (kChangeEnabled | kChangeItems | kChangeDefault))) {
      m_backend->MarkWindowChanged();
    }
    switch (m_control->kind()) {
      case SControlKind::kStaticText:
      case SControlKind::kGroupBox:
        if (appeared || (what & kChangeText)) PrintText();
        break;
      case SControlKind::kPopup:
        if (appeared || (what & (kChangeValue | kChangeItems))) {
          const SString& selected = static_cast<SPopup*>(m_control)->SelectedText();
          if (!selected.IsEmpty()) m_backend->PrintText("[" + PlainLabel(selected) + "]");
        }
        break;
      case SControlKind::kTree:
        if (appeared || (what & (kChangeValue | kChangeItems))) PrintTree();
        break;
      case SControlKind::kProgressBar:
        if (appeared || (what & kChangeRange)) m_lastStep = -1;
        if (appeared || (what & (kChangeValue | kChangeRange))) {
          m_backend->PrintProgress(static_cast<SProgressBar*>(m_control)->Percent(), &m_lastStep);
        }
        break;
      case SControlKind::kButton:
      case SControlKind::kPicture:
        break;
    }
  }

 private:
  void PrintText() {
    const SString& text = m_control->text();
    if (text.IsEmpty()) return;
    m_backend->PrintText(text);
    if (m_control->kind() == SControlKind::kStaticText &&
        static_cast<SStaticText*>(m_control)->isError()) {
      SUiBackend::NoteErrorShown();
    }
  }

  void PrintTree() {
    auto* tree = static_cast<STreeControl*>(m_control);
    tree->ForEachNode([&](const STreeNode& node, int depth) {
      uint16_t state = tree->State(&node);
      const char* mark = state == kNodeChecked ? "[x] " : state == kNodeUnchecked ? "[ ] " : "[-] ";
      m_backend->PrintText(SString(' ', 2 * depth) + mark + node.name());
    });
  }

  STextBackend* m_backend;
  SControl* m_control;
  bool m_wasShown = false;
  int m_lastStep = -1;
};

class STextWindowView : public SWindowView {
 public:
  STextWindowView(STextBackend* backend, SFrameWindow* window) : m_backend(backend), m_window(window) {}

  void Update(unsigned what) override {
    m_backend->MarkWindowChanged();
    if (!m_window->shown()) return;
    if ((what & (kWindowShown | kWindowTitle)) && !m_window->title().IsEmpty()) {
      m_backend->PrintText("== " + m_window->title() + " ==");
    }
  }

 private:
  STextBackend* m_backend;
  SFrameWindow* m_window;
};

}  // namespace

struct STextBackend::Reader {
  std::thread thread;
  STextFrameWaiter* frame = nullptr;
};

STextBackend::STextBackend(Io io) : m_io(std::move(io)), m_reader(std::make_unique<Reader>()) {
  m_reader->frame = new STextFrameWaiter(this, &m_windows);
}

STextBackend::~STextBackend() {
  // A reader blocked on stdin cannot be woken; it only ever posts events, and
  // the console backend is never destroyed, so it is left to the process end.
  if (m_reader->thread.joinable()) m_reader->thread.detach();
  delete m_reader->frame;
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
  backend->m_readsConsole = true;
  return backend;
}

void STextBackend::StartReadingStdin() {
  if (m_reader->thread.joinable()) return;
  m_reader->thread = std::thread([this] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      SEventQueue::Get().Post(std::make_unique<STextInputEvent>(
          this, SString::FromView(line), false));
    }
    SEventQueue::Get().Post(std::make_unique<STextInputEvent>(this, SString(), true));
  });
}

void STextBackend::PushInput(const SString& line) { m_pending.push_back(line); }

void STextBackend::PushEndOfInput() { m_inputEnded = true; }

std::unique_ptr<SControlView> STextBackend::CreateControlView(SControl& control) {
  return std::make_unique<STextControlView>(this, &control);
}

std::unique_ptr<SWindowView> STextBackend::CreateWindowView(SFrameWindow& window) {
  m_windows.push_back(&window);
  return std::make_unique<STextWindowView>(this, &window);
}

void STextBackend::WindowDestroyed(SFrameWindow& window) {
  m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), &window), m_windows.end());
}

STextWaiter* STextBackend::CurrentWaiter() {
  if (!m_waiters.empty()) return m_waiters.back();
  return m_reader->frame;
}

void STextBackend::RawWrite(const std::string& bytes) {
  if (m_io.write) m_io.write(bytes);
}

void STextBackend::EndProgressLine() {
  if (!m_progressLineOpen) return;
  m_progressLineOpen = false;
  RawWrite("\n");
}

void STextBackend::PrintText(const SString& text) {
  EndProgressLine();
  std::string out;
  const char* p = text.c_str();
  for (int i = 0; i < text.GetLength(); ++i) {
    if (p[i] == '\r') {
      out += '\n';
      if (i + 1 < text.GetLength() && p[i + 1] == '\n') ++i;
    } else {
      out += p[i];
    }
  }
  out += '\n';
  RawWrite(out);
}

void STextBackend::PrintProgress(int percent, int* lastStep) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  int step = percent / 10;
  char bar[11];
  for (int i = 0; i < 10; ++i) bar[i] = i < step ? '#' : '.';
  bar[10] = '\0';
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
  if (step == *lastStep) return;
  *lastStep = step;
  RawWrite(std::string(line) + "\n");
}

void STextBackend::Echo(bool on) {
  if (m_io.terminal && m_io.setEcho) m_io.setEcho(on);
}

bool STextBackend::FeedWaiter(bool busy) {
  STextWaiter* waiter = CurrentWaiter();
  if (waiter == nullptr || !waiter->Ready()) return false;
  if (busy || !waiter->WaitsForUser()) {
    if (m_pending.empty() || !waiter->AcceptsWhileBusy(m_pending.front())) return false;
    SString line = m_pending.front();
    m_pending.pop_front();
    if (!m_io.terminal) PrintText("> " + line);
    waiter->Accept(line);
    return true;
  }
  bool isFrame = waiter == m_reader->frame;
  if (isFrame && m_windowChanged) {
    waiter->actionsPrinted = false;
    m_reader->frame->Rearm();
  }
  if (!waiter->actionsPrinted) {
    waiter->PrintActions();
    waiter->actionsPrinted = true;
    if (isFrame) m_windowChanged = false;
  }
  if (!m_pending.empty()) {
    SString line = m_pending.front();
    m_pending.pop_front();
    if (!m_io.terminal) PrintText(waiter->EchoesInput() ? "> " + line : SString(">"));
    if (!waiter->Accept(line)) {
      // An empty line only asks for the choices again.
      SString trimmed = line;
      trimmed.Trim();
      if (!trimmed.IsEmpty()) PrintText(SString::Substitute(SString(kStrTextModeNotUnderstood), line));
      waiter->PrintActions();
    }
    return true;
  }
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

void STextBackend::RunLoop(const std::function<bool()>& done, int pollMs) {
  if (m_readsConsole) StartReadingStdin();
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
    if (!dialog.shown() && dialog.IsDue(NowMs() - start)) {
      dialog.MarkShown();
      PrintText(dialog.message());
      waiter.PrintActions();
    }
    return false;
  };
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

std::unique_ptr<SUiBackend> CreatePlatformUiBackend() {
  return STextBackend::CreateForConsole();
}
