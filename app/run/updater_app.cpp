#include "app/run/updater_app.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/passes/installer_leftovers.h"
#include "framework/com_session.h"
#include "app/passes/journal_recovery.h"
#include "app/run/product_steps.h"
#include "app/passes/run_journal.h"
#include "framework/document_opener.h"
#include "framework/file_spec.h"
#include "framework/product_version.h"
#include "framework/temporary_files.h"
#include "framework/run_log.h"
#include "framework/ui/alert.h"
#include "framework/ui/frame_window.h"
#include "framework/window_class_registry.h"
#include "net/password_prompt.h"
#include "string_ids.h"

namespace {

constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 290;

// The window class itself is the toolkit's (its frame window); the name is
// what a second copy looks for.
void RegisterUpdaterClass(void*) {}
SWindowClassRegistration g_registration("Orva-SUpdaterApp", &RegisterUpdaterClass);

// The first ".desc" file in `folder`, by name without regard to case.
SString FirstDescription(const SString& folder) {
  SFileSpec spec(folder);
  std::vector<SString> names;
  if (!spec.IsFolder() || !spec.ListChildren(&names)) return SString();
  std::sort(names.begin(), names.end(),
            [](const SString& a, const SString& b) { return a.CompareNoCase(b) < 0; });
  for (const SString& name : names) {
    if (!name.EndsWith(".desc", false)) continue;
    SFileSpec file(spec.GetPath() + name);
    if (file.Exists() && !file.IsFolder()) return file.GetPath();
  }
  return SString();
}

}  // namespace

SUpdaterApp::SUpdaterApp(std::unique_ptr<SRunSteps> steps, const SRunOptions& options)
    : m_steps(std::move(steps)) {
  m_state.options = options;
  StartComSession();
  if (!m_state.options.logFile.IsEmpty() && OpenRunLog(m_state.options.logFile)) LogStart();
  // Before anything else: a run that a crash, a killed process or a power
  // cut ended is undone (or finished) now.
  RecoverInterruptedRuns([this](const SString& text) { m_recoveryText = text; });
  // From now on every temporary file is noted first, so that the next start
  // deletes what a crash leaves.
  SetTemporaryNoteHook(&NoteTemporaryInJournal);
  // Nobody types a password into an unattended run: the prompt answers
  // Cancel and the transfer fails with its error (credentials in the URL
  // still work).
  if (m_state.options.Unattended()) {
    SetPasswordPrompt([](const SString&, SString*, SString*) { return false; });
  }
}

SUpdaterApp::~SUpdaterApp() {
  if (RunLogIsOpen()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - m_started)
                        .count();
    RunLog(SString::Substitute(SString(kStrLogEnd), SString::FromInt(ExitStatus()),
                               SString::FromUInt(static_cast<uint32_t>(ms))));
    CloseRunLog();
  }
  m_run.reset();
  m_window.reset();
  m_steps.reset();
  SetTemporaryNoteHook(nullptr);
  EndProcessJournal();
  // Once the run's own journal is gone: a run that leaves no product of the
  // maker installed leaves no state of the installer either. A run that
  // handed over to a new copy of the installer leaves the state to it.
  if (!m_state.results.handedOver) RemoveInstallerWhenUnused();
  if (m_state.options.Unattended()) SetPasswordPrompt(SPasswordPromptFn());
  EndComSession();
}

void SUpdaterApp::HandleCommand(uint32_t command, int32_t param1, int32_t param2) {
  if (command == kEventEndRequested) {
    if (m_run) {
      m_run->RequestCancel();
    } else {
      m_endedBeforeRun = true;
      RequestQuit();
    }
    return;
  }
  SApplication::HandleCommand(command, param1, param2);
}

SRunOutcome SUpdaterApp::outcome() const {
  if (FoundEarlierCopy()) return SRunOutcome::kAlreadyRunning;
  if (m_run) return m_run->outcome();
  return m_endedBeforeRun ? SRunOutcome::kCancelled : SRunOutcome::kSucceeded;
}

void SUpdaterApp::LogStart() const {
  // The command line as the options read it (it never holds a password).
  SString line;
  switch (m_state.options.mode) {
    case SRunMode::kInteractive:
      line = SString(kStrLogOptionsInteractive);
      break;
    case SRunMode::kQuiet:
      line = SString(kStrLogOptionsQuiet);
      break;
    case SRunMode::kPassive:
      line = SString(kStrLogOptionsPassive);
      break;
  }
  if (!m_state.options.location.IsEmpty()) line += " location=" + m_state.options.location;
  for (size_t i = 0; i < m_state.options.components.size(); ++i) {
    line += (i == 0 ? " components=" : ",") + m_state.options.components[i];
  }
  if (m_state.options.noStart) line += " no-start";
  if (!m_state.options.document.IsEmpty()) line += " " + m_state.options.document;
  RunLog(SString::Substitute(SString(kStrLogStart), SString(kStrApplicationName),
                             ProductVersionText(), line));
}

int SUpdaterApp::ExitStatus() const { return ExitCodeFor(outcome()); }

void SUpdaterApp::CreateMenus() {
  SFrameWindow* frame = mainFrame();
  if (frame == nullptr) return;
  int menu = frame->AddMenu(SString(kStrFileMenu));
  frame->AddMenuItem(menu, SString(kStrExit), kCommandQuit);
}

void SUpdaterApp::DefaultWindowPosition(int* x, int* y) {
  *x = 0;
  *y = 0;
}

void SUpdaterApp::OpenDefaultDocument() {
  if (m_run) return;
  SString description = FirstDescription(ExecutableFolder());
  SUpdaterRun& run = EnsureRun();
  if (!description.IsEmpty()) run.LoadListFile(description);
  // No list beside the program and none on the command line.
  if (PendingDocumentCount() == 0) run.NoListToOpen();
}

bool SUpdaterApp::BeforeQuitting() {
  m_steps->EndSession();
  return true;
}

void SUpdaterApp::AboutBox() { Alert(SString::Substitute(SString(kStrAbout), version())); }

void SUpdaterApp::OpenDocument(const SString& path) { EnsureRun().LoadListFile(path); }

SRect SUpdaterApp::PlaceMainWindow() { return SRect{0, 0, kWindowWidth, kWindowHeight}; }

SUpdaterRun& SUpdaterApp::EnsureRun() {
  if (!m_run) {
    m_window = std::make_unique<SUpdaterWindow>(*this, m_state);
    m_run = std::make_unique<SUpdaterRun>(*this, m_state, *m_window, *m_steps);
    m_window->SetCommandHandler(m_run.get());
    m_window->SetUnattended(m_state.options.Unattended());
    if (!m_recoveryText.IsEmpty()) m_window->SetStatus(m_recoveryText);
  }
  return *m_run;
}

std::unique_ptr<SApplication> CreateUpdaterApp() {
  return std::make_unique<SUpdaterApp>(std::make_unique<SProductRunSteps>());
}

bool SUpdaterApp::RunsBesideEarlierCopy(const SString& commandLine) const {
  // The copy started as administrator (only ever from a trusted hand-off
  // list) runs while the copy that started it ends.
  if (m_state.options.elevated) return true;
  const SString path = DocumentPathFromText(commandLine);
  if (path.IsEmpty()) return false;
  SFileSpec list(path);
  return list.Exists() && IsTrustedHandOffFile(list);
}
