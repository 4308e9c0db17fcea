#include "app/updater_run.h"

#include "app/updater_window.h"
#include "framework/application.h"
#include "framework/commands.h"
#include "framework/file_spec.h"
#include "framework/stream.h"
#include "framework/ui/alert.h"
#include "framework/ui/ui_backend.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

SUpdaterRun::SUpdaterRun(SApplication& application, SRunState& state, SUpdaterWindow& window,
                         SRunSteps& steps)
    : m_application(application), m_state(state), m_window(window), m_steps(steps),
      m_scan(state, *this, application.name(), application.version()) {}

SUpdaterRun::~SUpdaterRun() = default;

// ---- Loading ----

void SUpdaterRun::LoadListFile(const SString& path) {
  if (!m_state.filesets.empty()) return;  // one list per run
  SFileSpec file(path);
  if (!file.Exists() || file.IsFolder()) return;

  m_window.SetStatus(SString(kStrGettingList));
  if (file.GetName().EndsWith(".pkl", false)) {
    m_state.mode = kModeUpdate;
  } else if (file.GetName().EndsWith(".desc", false)) {
    m_state.mode = kModeInstall;
    m_state.descriptionFile = file;
  }
  std::string text;
  const bool handOff = IsHandOffListFile(file);
  const bool read = ReadFileToString(file.GetPath(), &text);
  // A hand-off list is read once, by the copy it was written for: it goes
  // as soon as it is in memory, so that none pile up in the private folder.
  if (read && handOff) file.Delete(false);
  // An invalid list has said so; that text stays.
  if (read && !ProcessList(text.c_str(), handOff)) return;
  if (m_state.filesets.empty()) m_window.SetStatus(SString(kStrListFailed), true);
}

// ---- Processing ----

bool SUpdaterRun::ProcessList(const char* text, bool handOff) {
  return AfterScan(m_scan.Scan(text, handOff));
}

bool SUpdaterRun::AfterScan(SListScanResult result) {
  switch (result) {
    case SListScanResult::kInvalid:
      m_window.SetStatus(SString(kStrInvalidList), true);
      return false;
    case SListScanResult::kAbandoned:
      return true;  // the list went to a source that gave nothing
    case SListScanResult::kOk:
      break;
  }
  // A list without filesets ends here: the loader reports it.
  if (m_state.filesets.empty()) return true;
  FindInstalled();
  return true;
}

void SUpdaterRun::ProductIdentified(const SProductIdentity& product) {
  m_window.ShowProductName(product.installName);
}

SString SUpdaterRun::DefaultServerUrl() { return m_steps.DefaultServerUrl(); }

// Fetching: asks again while the connection fails and the user says so.
bool SUpdaterRun::FetchList(const SString& url, std::string* text) {
  for (;;) {
    text->clear();
    SString serverMessage;
    SString errorText;
    SStepAnswer answer = m_steps.FetchList(m_state, url, text, &serverMessage, &errorText);
    if (answer == SStepAnswer::kUnavailable) return false;
    if (answer == SStepAnswer::kDone) return true;
    SString because = !serverMessage.IsEmpty() ? serverMessage : errorText;
    SString question = because.IsEmpty()
                           ? SString(kStrNoConnection)
                           : SString::Substitute(SString(kStrNoConnectionBecause), because);
    if (Alert(question, SString(), kAlertYesNo | kAlertStop) == kAnswerYes) continue;
    // Giving up: an installed product starts as it is.
    if (StartFromLaunchEntry(false)) Quit();
    return false;
  }
}

// ---- Searching: what is installed ----

void SUpdaterRun::FindInstalled() {
  m_window.SetStatus(SString(kStrSearching));
  m_state.installLocation.Clear();
  if (OpenRegistry(false)) {
    // The record names the product's own folder; the location holds it.
    SFileSpec recorded;
    if (GetInstall(m_state.product.code, &recorded) && recorded.ToParent()) {
      m_state.installLocation = recorded;
    }
    CloseRegistry();
  }
  if (m_state.mode == kModeUpdate && m_state.LocationUsable()) {
    SEventQueue::Get().PostCommand(this, kCommandAct);
    return;
  }
  if (m_state.mode == kModeUpdate) m_state.installLocation.Clear();
  SEventQueue::Get().PostCommand(this, kCommandAsk);
}

// ---- Choosing, passing, finishing, launching ----

void SUpdaterRun::HandleCommand(uint32_t command, int32_t param1, int32_t param2) {
  switch (command) {
    case kCommandAsk:
      Ask();
      break;
    case kCommandAct:
      Act();
      break;
    case kCommandStop:
      Stop();
      break;
    case kCommandLaunch:
      Launch();
      break;
    default:
      m_application.HandleCommand(command, param1, param2);
      break;
  }
}

void SUpdaterRun::Ask() {
  m_window.HideResultButton();
  switch (m_state.mode) {
    case kModeUpdate:
      return;  // an update without a recorded location has nothing to ask
    case kModeInstall: {
      SFileSpec location;
      SStepAnswer answer = m_steps.FindDefaultLocation(m_state, &location);
      if (answer == SStepAnswer::kUnavailable) return;
      if (answer != SStepAnswer::kDone) {
        m_window.SetStatus(SString(kStrFailedToInitialize), true);
        m_state.installLocation.Clear();
        return;
      }
      m_state.installLocation = location;
      m_steps.ShowChoicePage(m_window.choicePage());
      return;
    }
    case kModeUninstall:
      if (!m_state.installLocation.IsValid()) {
        m_window.SetStatus(SString(kStrFailedToInitialize), true);
        return;
      }
      m_steps.ShowChoicePage(m_window.choicePage());
      return;
  }
}

void SUpdaterRun::Act() {
  m_state.results = SRunResults();
  if (m_state.mode == kModeUninstall) {
    m_steps.RunUninstallPass(m_state, m_window);
    return;
  }
  SStepAnswer answer = m_steps.RunInstallPass(m_state, m_window);
  if (answer == SStepAnswer::kUnavailable) return;
  Finish(answer);
}

void SUpdaterRun::Finish(SStepAnswer answer) {
  m_window.ShowStatusPage();
  m_window.HideStatusProgress();
  const UpdaterMode mode = m_state.mode;
  const SString& installName = m_state.product.installName;
  if (answer == SStepAnswer::kCancelled || m_state.results.cancelled) {
    if (mode == kModeUpdate) {
      if (StartFromLaunchEntry(false)) {
        Quit();
      } else {
        ShowFailedToStart();
      }
    } else {
      Ask();
    }
    return;
  }
  if (answer == SStepAnswer::kFailed) {
    SString message = SString::Substitute(SString(kStrErrorWhile), VerbText(mode, kVerbIng),
                                          installName, m_state.results.errorText);
    if (mode == kModeInstall) {
      m_window.SetStatus(message, true);
      m_window.ShowResultButton(
          SString::Substitute(SString(kStrAgain), VerbText(mode, kVerbBase | kVerbCapitalize)),
          kCommandAsk);
    } else {
      Alert(message, SString(), kAlertOk | kAlertInformation);
      SUiBackend::NoteErrorShown();
      Quit();
    }
    return;
  }
  // Succeeded (the pass recorded the location and launch entry).
  if (!m_application.IsRunning()) return;
  if (mode == kModeInstall) {
    m_window.SetStatus(SString::Substitute(SString(kStrSucceeded), installName,
                                           VerbText(mode, kVerbParticiple)));
    SFileSpec app;
    if (GetApp(m_state.product.code, &app)) {
      m_window.ShowResultButton(SString(kStrStartItNow), kCommandLaunch);
    }
    return;
  }
  if (StartFromLaunchEntry(true)) {
    Quit();
  } else {
    ShowFailedToStart();
  }
}

void SUpdaterRun::Launch() {
  if (!m_state.product.internet) {
    if (StartFromLaunchEntry(false)) {
      Quit();
    } else {
      ShowFailedToStart();
    }
    return;
  }
  // Bring the product up to date before it starts. Until a list has come,
  // the offer and the window stay as they were, so that a fetch given up
  // leaves "Start It Now!" where it can be pressed again.
  const SUpdaterWindow::SStatusView before = m_window.statusView();
  const UpdaterMode modeBefore = m_state.mode;
  m_state.mode = kModeUpdate;
  m_window.HideResultButton();
  m_window.HideStatusProgress();
  m_window.SetStatus(SString(kStrGettingList));
  m_window.RepaintNow();
  if (m_state.server.url.IsEmpty()) m_state.server.url = m_steps.DefaultServerUrl();
  std::string text;
  if (!m_scan.FetchFromUrl(m_state.server.url, &text)) {
    m_state.mode = modeBefore;
    m_window.RestoreStatusView(before);
    return;
  }
  // The fetched list replaces what was offered so far.
  m_state.filesets.clear();
  m_state.optionalCount = 0;
  if (AfterScan(m_scan.ScanFetched(text.c_str())) && m_state.filesets.empty()) {
    m_window.SetStatus(SString(kStrListFailed), true);
  }
}

void SUpdaterRun::Stop() {
  if (Alert(SString(kStrReallyCancel), SString(), kAlertYesNo | kAlertQuestion) == kAnswerYes) {
    m_state.results.cancelled = true;
  }
}

bool SUpdaterRun::StartFromLaunchEntry(bool updated) {
  SFileSpec program;
  if (!GetApp(m_state.product.code, &program)) return false;
  return m_steps.StartProduct(m_state, program, updated, m_window) == SStepAnswer::kDone;
}

void SUpdaterRun::ShowFailedToStart() {
  m_window.SetStatus(SString::Substitute(SString(kStrFailedToStart), m_state.product.installName),
                     true);
}

void SUpdaterRun::Quit() { SEventQueue::Get().PostCommand(&m_application, kCommandQuit); }
