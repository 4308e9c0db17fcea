#include "app/run/updater_run.h"

#include <chrono>
#include <iterator>

#include "app/passes/elevated_relaunch.h"
#include "app/state/location.h"
#include "app/pages/space_check.h"
#include "app/records/uninstall_records.h"
#include "app/pages/updater_window.h"
#include "framework/ui/application.h"
#include "app/pages/installer_commands.h"
#include "framework/file_spec.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "framework/stream.h"
#include "framework/ui/alert.h"
#include "framework/ui/ui_backend.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

SUpdaterRun::SUpdaterRun(SApplication& application, SRunState& state, SUpdaterWindow& window,
                         SRunSteps& steps)
    : m_application(application), m_state(state), m_window(window), m_steps(steps),
      m_options(state.options), m_scan(state, *this, application.name(), application.version()) {
  m_state.unattended = m_options.Unattended();
}

SUpdaterRun::~SUpdaterRun() { RemoveFoldersLeftEmpty(&m_madeFolders); }

// ---- Loading ----

void SUpdaterRun::LoadListFile(const SString& path) {
  if (!m_state.filesets.empty()) return;  // one list per run
  SFileSpec file(path);
  if (!file.Exists() || file.IsFolder()) {
    // Nobody will bring another document: the run has nothing to do.
    if (Unattended()) Fail(SString(kStrListFailed));
    return;
  }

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
  // The copy started as administrator takes only the files it was handed.
  if (read && !AcceptDocumentText(m_state, file, text)) {
    Fail(SString(kStrInvalidList));
    return;
  }
  // An invalid list has said so; that text stays.
  if (read && !ProcessList(text.c_str(), handOff)) return;
  if (m_state.filesets.empty()) Fail(SString(kStrListFailed));
}

void SUpdaterRun::NoListToOpen() {
  if (Unattended() && m_state.filesets.empty()) Fail(SString(kStrListFailed));
}

// ---- Processing ----

bool SUpdaterRun::ProcessList(const char* text, bool handOff) {
  return AfterScan(m_scan.Scan(text, handOff));
}

bool SUpdaterRun::AfterScan(SListScanResult result) {
  switch (result) {
    case SListScanResult::kInvalid:
      Fail(SString(kStrInvalidList));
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
  // An installed product is updated and removed where it was installed.
  AdoptRecordedInstallScope(product.code);
  m_window.ShowProductName(product.ShownInstallName());
}

SString SUpdaterRun::DefaultServerUrl() { return m_steps.DefaultServerUrl(); }

// Fetching: asks again while the connection fails and the user says so.
bool SUpdaterRun::FetchList(const SString& url, std::string* text) {
  // With no one to ask, a failed fetch is tried again after these waits.
  static constexpr int kRetryDelaysMs[] = {1000, 2000, 4000};
  size_t retries = 0;
  for (;;) {
    text->clear();
    const SResult fetched = m_steps.FetchList(m_state, url, text);
    if (fetched.ok()) return true;
    // Cancelled from outside: the run is ending, nothing more is asked.
    if (m_cancelRequested) return false;
    const SString& because = fetched.error();
    if (Unattended() && retries < std::size(kRetryDelaysMs)) {
      RunLogError(because.IsEmpty() ? SString(kStrListFailed) : because);
      if (!PauseRun(kRetryDelaysMs[retries++])) return false;
      continue;
    }
    if (Unattended()) {
      // The question counts as No; the run fails with the reason rather
      // than starting what is installed.
      Fail(because.IsEmpty() ? SString(kStrListFailed) : because);
      return false;
    }
    SString question = because.IsEmpty()
                           ? SString(kStrNoConnection)
                           : SString::Substitute(SString(kStrNoConnectionBecause), because);
    const bool retry = Alert(question, SString(), kAlertYesNo | kAlertStop) == kAnswerYes;
    // A cancel from outside ended the question: nothing is started.
    if (m_cancelRequested) return false;
    if (retry) continue;
    // Giving up: an installed product starts as it is.
    SetOutcome(SRunOutcome::kFailed);
    if (StartFromLaunchEntry(false)) Quit();
    return false;
  }
}

bool SUpdaterRun::FetchSignature(const SRunState& state, const SString& serverUrl,
                                 const SString& archive, std::string* text) {
  return m_steps.FetchSignature(state, serverUrl, archive, text).ok();
}

bool SUpdaterRun::FetchPatchSignature(const SRunState& state, const SString& serverUrl,
                                      const SString& archive, std::string* text) {
  return m_steps.FetchPatchSignature(state, serverUrl, archive, text).ok();
}

SMetadataFetcher::Got SUpdaterRun::FetchMetadata(const SRunState& state, const SString& url,
                                                 std::string* text, SString* why) {
  return m_steps.FetchMetadata(state, url, text, why);
}

bool SUpdaterRun::PauseRun(int ms) {
  SEventQueue& queue = SEventQueue::Get();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    queue.Drain();
    if (m_cancelRequested) return false;
    queue.WaitForEvents(20);
  }
  return !m_cancelRequested;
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
  // Nothing from the list is shown or placed unless its publisher signed it.
  const SResult verified = VerifyOfferedFilesets(m_state, *this);
  if (!verified.ok()) {
    Fail(verified.error());
    return;
  }
  if (m_state.mode == kModeUpdate && m_state.LocationUsable()) {
    SEventQueue::Get().PostCommand(this, kCommandAct);
    return;
  }
  if (m_state.mode == kModeUpdate) {
    // No recorded folder: there is nothing to update and nothing to ask,
    // so the run says why and ends rather than waiting with Exit alone.
    m_state.installLocation.Clear();
    m_window.SetStatus(
        SString::Substitute(SString(kStrProductNotInstalled), m_state.product.ShownInstallName()), true);
    SetOutcome(SRunOutcome::kNotInstalled);
    if (Unattended()) EndRun(SRunOutcome::kNotInstalled);
    return;
  }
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
    case kCommandClose:
      RequestCancel();
      break;
    default:
      m_application.HandleCommand(command, param1, param2);
      break;
  }
}

void SUpdaterRun::Ask() {
  m_window.HideResultButton();
  if (Unattended()) {
    if (ChooseUnattended()) SEventQueue::Get().PostCommand(this, kCommandAct);
    return;
  }
  switch (m_state.mode) {
    case kModeUpdate:
      return;  // an update without a recorded location has nothing to ask
    case kModeInstall: {
      // The command line's location is proposed on the page. A folder that
      // does not exist yet is proposed as one the install will create (it
      // is made only when the pass starts, so that an exit leaves nothing);
      // one that cannot be made is proposed all the same, and the page's
      // check says why nothing can be installed there.
      if (!m_options.location.IsEmpty() && !m_state.LocationUsable()) {
        PrepareChosenLocation(m_options.location, &m_madeFolders);
        m_state.installLocation = SFileSpec(m_options.location);
        if (!m_state.LocationUsable()) {
          m_steps.ShowChoicePage(m_window.choicePage());
          return;
        }
      }
      SFileSpec location;
      if (!m_steps.FindDefaultLocation(m_state, &location).ok()) {
        Fail(SString(kStrFailedToInitialize));
        m_state.installLocation.Clear();
        return;
      }
      m_state.installLocation = location;
      m_steps.ShowChoicePage(m_window.choicePage());
      return;
    }
    case kModeUninstall:
      if (!m_state.installLocation.IsValid()) {
        Fail(SString(kStrFailedToInitialize));
        return;
      }
      m_steps.ShowChoicePage(m_window.choicePage());
      return;
  }
}

// ---- Unattended choosing ----

bool SUpdaterRun::ChooseUnattended() {
  if (!ApplyComponents()) return false;
  switch (m_state.mode) {
    case kModeUpdate:
      // Only an update of a product installed here has a location.
      Fail(SString(kStrFailedToInitialize));
      return false;
    case kModeInstall:
      return SettleLocation();
    case kModeUninstall:
      if (!m_state.installLocation.IsValid()) {
        Fail(SString(kStrFailedToInitialize));
        return false;
      }
      return true;
  }
  return false;
}

bool SUpdaterRun::ApplyComponents() {
  const std::vector<SString>& codes = m_options.components;
  auto named = [&](const SOfferedFileset& offered) {
    for (const SString& code : codes) {
      if (offered.fileset && offered.fileset->code.CompareNoCase(code.c_str()) == 0) return true;
    }
    return false;
  };
  for (const SString& code : codes) {
    bool known = false;
    for (const SOfferedFileset& offered : m_state.filesets) {
      if (offered.fileset && offered.fileset->code.CompareNoCase(code.c_str()) == 0) known = true;
    }
    if (!known) {
      m_window.SetStatus(SString::Substitute(SString(kStrUnknownComponent), code,
                                             m_state.product.ShownInstallName()),
                         true);
      m_window.SetStatus(RunUsageText(kWindowsBuild), true);
      EndRun(SRunOutcome::kBadCommandLine);
      return false;
    }
  }
  if (m_state.mode == kModeUninstall) {
    // Without codes the whole product goes. With them, a Partial Uninstall
    // of those filesets - unless one of them is the product itself (not
    // optional), which takes everything with it.
    bool complete = codes.empty();
    for (const SOfferedFileset& offered : m_state.filesets) {
      if (!offered.optional && named(offered)) complete = true;
    }
    m_state.customChoice = !complete;
    for (SOfferedFileset& offered : m_state.filesets) offered.selected = complete || named(offered);
    return true;
  }
  // The Easy choice, or exactly the named filesets; what is not optional
  // always goes with them.
  m_state.customChoice = !codes.empty();
  for (SOfferedFileset& offered : m_state.filesets) {
    if (!offered.optional) {
      offered.selected = true;
    } else {
      offered.selected = codes.empty() ? offered.isDefault : named(offered);
    }
  }
  return true;
}

bool SUpdaterRun::SettleLocation() {
  if (!m_options.location.IsEmpty()) {
    // A location that does not exist yet is made when the pass starts; one
    // that cannot be made is a location nothing can be written to.
    PrepareChosenLocation(m_options.location, &m_madeFolders);
    m_state.installLocation = SFileSpec(m_options.location);
  } else {
    SFileSpec location;
    if (!m_steps.FindDefaultLocation(m_state, &location).ok()) {
      m_state.installLocation.Clear();
      Fail(SString(kStrFailedToInitialize));
      return false;
    }
    m_state.installLocation = location;
  }
  // The choice page's own check: writable, and room for what is chosen.
  m_state.locationSentence =
      LocationSentence(m_state.installLocation, m_state.topItemName, m_state.topItemIsFolder);
  m_state.locationNotWritable = !IsWritableLocation(m_state.installLocation);
  const SSpaceCheck check = CheckSpace(m_state);
  if (check.verdict != SLocationVerdict::kFits) {
    Fail(check.text);
    return false;
  }
  return true;
}

void SUpdaterRun::Act() {
  if (m_ending) return;
  m_state.results = SRunResults();
  m_inPass = true;
  if (m_state.mode == kModeUninstall) {
    const SResult result = m_steps.RunUninstallPass(m_state, m_window);
    m_inPass = false;
    // The uninstall pass shows its own ending.
    if (result.cancelled()) {
      SetOutcome(SRunOutcome::kCancelled);
    } else {
      SetOutcome(result.ok() ? SRunOutcome::kSucceeded : SRunOutcome::kFailed);
    }
    if (Unattended() || m_cancelRequested) EndRun(m_outcome);
    return;
  }
  const SResult result = m_steps.RunInstallPass(m_state, m_window);
  m_inPass = false;
  Finish(result);
}

void SUpdaterRun::Finish(const SResult& result) {
  m_window.ShowStatusPage();
  m_window.HideStatusProgress();
  const UpdaterMode mode = m_state.mode;
  const SString& installName = m_state.product.ShownInstallName();
  if (result.cancelled() || m_state.results.cancelled) {
    SetOutcome(SRunOutcome::kCancelled);
    // A cancel from outside, or one nobody is asked about, ends the run
    // with nothing started.
    if (m_cancelRequested || Unattended()) {
      m_window.SetStatus(SString(kStrRunCancelled));
      EndRun(SRunOutcome::kCancelled);
      return;
    }
    if (mode == kModeUpdate) {
      if (m_options.noStart || StartFromLaunchEntry(false)) {
        Quit();
      } else {
        ShowFailedToStart();
      }
    } else {
      Ask();
    }
    return;
  }
  if (!result.ok()) {
    SString message = SString::Substitute(SString(kStrErrorWhile), VerbText(mode, kVerbIng),
                                          installName, result.error());
    SetOutcome(SRunOutcome::kFailed);
    if (Unattended() || m_cancelRequested) {
      // The reason stays as the last word; nobody acknowledges a box.
      m_window.SetStatus(message, true);
      EndRun(SRunOutcome::kFailed);
      return;
    }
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
  SetOutcome(SRunOutcome::kSucceeded);
  // The quit that a hand-over to a new copy asked for is still on its way.
  if (!m_application.IsRunning() || m_state.results.handedOver) return;
  const SString succeeded =
      SString::Substitute(SString(kStrSucceeded), installName, VerbText(mode, kVerbParticiple));
  if (m_cancelRequested) {
    // The cancel came when the pass could no longer stop: it has done its
    // work, and the run ends without starting anything.
    m_window.SetStatus(succeeded);
    EndRun(SRunOutcome::kSucceeded);
    return;
  }
  if (mode == kModeInstall) {
    m_window.SetStatus(succeeded);
    SFileSpec app;
    const bool launchable = GetApp(m_state.product.code, &app);
    if (Unattended()) {
      // Start It Now! as nobody presses it: the product was just installed
      // from this list, so it starts as it is, without looking for updates.
      if (launchable && !m_options.noStart && !StartFromLaunchEntry(false)) {
        ShowFailedToStart();
      }
      EndRun(m_outcome);
      return;
    }
    if (launchable) m_window.ShowResultButton(SString(kStrStartItNow), kCommandLaunch);
    return;
  }
  if (m_options.noStart) {
    m_window.SetStatus(succeeded);
    if (Unattended()) EndRun(SRunOutcome::kSucceeded);
    return;
  }
  if (StartFromLaunchEntry(true)) {
    Quit();
  } else {
    ShowFailedToStart();
    if (Unattended()) EndRun(SRunOutcome::kFailed);
  }
}

void SUpdaterRun::Launch() {
  if (!m_state.product.internet) {
    if (StartFromLaunchEntry(false, false)) {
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
    Fail(SString(kStrListFailed));
  }
}

void SUpdaterRun::Stop() {
  // A click on Cancel that is handled only after its pass has ended has
  // nothing left to stop.
  if (!m_inPass) return;
  if (!m_window.PassAcceptsCancel()) {
    // The pass has begun to put its files in place: it cannot stop, and
    // says so rather than asking.
    if (!Unattended()) Alert(SString(kStrCancelTooLate), SString(), kAlertOk | kAlertInformation);
    return;
  }
  if (Unattended()) {
    // Nothing is asked: the Cancel button of a passive run's window is a
    // confirmed Cancel, and the run ends after the pass.
    m_cancelRequested = true;
    m_state.results.cancelled = true;
    return;
  }
  if (Alert(SString(kStrReallyCancel), SString(), kAlertYesNo | kAlertQuestion) != kAnswerYes) {
    return;
  }
  // The pass waits for this answer before it decides. Should Cancel have
  // gone all the same while the question was open, the Yes cannot undo the
  // commit, and the user is told so rather than seeing it ignored.
  if (m_window.PassAcceptsCancel()) {
    m_state.results.cancelled = true;
  } else {
    Alert(SString(kStrCancelTooLate), SString(), kAlertOk | kAlertInformation);
  }
}

void SUpdaterRun::RequestCancel() {
  if (m_ending) return;
  m_cancelRequested = true;
  if (m_inPass) {
    // As a confirmed Cancel: the pass stops where Cancel could stop it and
    // rolls back. Once it can no longer stop (the commit) it finishes, and
    // the run ends after it.
    if (m_window.PassAcceptsCancel()) m_state.results.cancelled = true;
    SUiBackend::Current().CancelModal();
    return;
  }
  // Outside the pass the run ends now: cancelled, unless it had already
  // come to its result.
  if (!m_outcomeKnown) SetOutcome(SRunOutcome::kCancelled);
  if (m_outcome == SRunOutcome::kCancelled) m_window.SetStatus(SString(kStrRunCancelled));
  EndRun(m_outcome);
  // A list being fetched or a question on screen ends with it.
  SUiBackend::Current().CancelModal();
}

void SUpdaterRun::Fail(const SString& text) {
  m_window.SetStatus(text, true);
  SetOutcome(SRunOutcome::kFailed);
  if (Unattended()) EndRun(SRunOutcome::kFailed);
}

void SUpdaterRun::SetOutcome(SRunOutcome outcome) {
  if (m_ending) return;
  m_outcome = outcome;
  m_outcomeKnown = true;
}

void SUpdaterRun::EndRun(SRunOutcome outcome) {
  SetOutcome(outcome);
  if (m_ending) return;
  m_ending = true;
  Quit();
}

bool SUpdaterRun::StartFromLaunchEntry(bool updated, bool automatic) {
  if (automatic && m_options.noStart) return false;
  SFileSpec program;
  if (!GetApp(m_state.product.code, &program)) return false;
  return m_steps.StartProduct(m_state, program, updated, m_window).ok();
}

void SUpdaterRun::ShowFailedToStart() {
  m_window.SetStatus(SString::Substitute(SString(kStrFailedToStart), m_state.product.ShownInstallName()),
                     true);
  SetOutcome(SRunOutcome::kFailed);
}

void SUpdaterRun::Quit() { SEventQueue::Get().PostCommand(&m_application, kCommandQuit); }
