#include "app/passes/install_pass.h"

#include <new>

#include "app/passes/installer_leftovers.h"
#include "app/passes/installer_state.h"
#include "app/state/location.h"
#include "app/passes/self_update.h"
#include "app/records/uninstall_records.h"
#include "app/state/verb_text.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "install/install_progress.h"
#include "install/shortcuts.h"
#include "net/repository_sources.h"
#include "net/url.h"
#include "packlist/version.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

// The jobs report to the progress page through this adapter, and learn of a
// confirmed Cancel from the run state (the "stop" command sets it while the
// progress calls let the event loop run).
class SInstallPass::Progress : public SInstallProgress {
 public:
  Progress(SRunState& state, SPassHost& host, uint32_t files)
      : m_state(state), m_host(host), m_filesLeft(files) {}

  void BeginItem(const SString& name, int64_t totalBytes) override {
    m_host.BeginItem(name, totalBytes);
  }
  void Advance(int64_t count) override { m_host.Advance(count); }
  void AddToTotal(int64_t bytes) override { m_host.AddToByteTotal(bytes); }
  void SetStatus(const SString& text) override { m_host.SetTransferStatus(text); }
  void EndItem() override {
    if (m_filesLeft > 0) --m_filesLeft;
    m_host.SetFilesLeft(m_filesLeft);
  }
  bool IsCancelled() override { return m_state.results.cancelled; }
  // While an item's data is on its way the page keeps answering: a Cancel
  // is asked about at once, not when the reply arrives.
  void Idle() override { m_host.HandleInput(); }

 private:
  SRunState& m_state;
  SPassHost& m_host;
  uint32_t m_filesLeft;
};

SInstallPass::SInstallPass(SRunState& state, SPassHost& host, SSelfUpdateSteps* selfUpdate)
    : m_state(state), m_host(host), m_selfUpdate(selfUpdate) {}

SInstallPass::~SInstallPass() = default;

void SInstallPass::Fail(const SString& text) {
  if (m_result.ok()) RunLogError(text);
  m_result.Fail(text);
}

void SInstallPass::FailWithJobError(const SString& text) {
  // The job has logged its error already.
  m_result.Fail(text);
}

bool SInstallPass::TakesPart(const Job& job) const {
  return !m_selfUpdateFound || job.installer->SelfUpdateFlag();
}

SResult SInstallPass::Run() {
  m_result.Reset();
  MakeMissingLocation();
  // Without a usable location there is nowhere to install: the pass fails
  // before it begins (and what was made of the location goes again).
  if (!m_state.LocationUsable()) {
    RemoveFoldersLeftEmpty(&m_state.madeLocationFolders);
    m_state.results = SRunResults();
    Fail(SString(kStrDestinationInvalid));
    return m_result;
  }
  const UpdaterMode mode = m_state.mode;
  m_state.results = SRunResults();
  m_selfUpdatePending = m_state.selfUpdateTarget.IsValid();
  m_host.ShowStatus(
      SString::Substitute(SString(kStrDetermining), VerbText(mode, kVerbParticiple)));
  m_host.RepaintNow();
  RunLog(SString::Substitute(SString(kStrLogPassBegins), VerbText(mode, kVerbBase),
                             m_state.product.name, VersionToText(m_state.product.version),
                             m_state.installLocation.GetPath()));

  // A list that would place anything in the installer's own state (its
  // journal, records, hand-off lists) is refused before anything is written.
  if (!ChosenFilesetsAvoidInstallerState(m_state)) Fail(SString(kStrInvalidList));
  // One writable open around the whole pass: the registry file is read once
  // and written once, at the end.
  OpenRegistry(true);
  // The journal lets the next start undo this pass if it is cut short.
  if (m_result.ok() &&
      !m_journal.Begin(m_state.product.code, false, m_state.installLocation.GetPath())) {
    Fail(SString::Substitute(SString(kStrJournalUnavailable), m_state.product.ShownInstallName()));
  }
  if (m_result.ok()) Plan();
  if (m_result.ok()) {
    RunLog(m_anyWork ? SString::Substitute(SString(kStrLogPlanned), SString::FromUInt(m_fileTotal),
                                           SString::FromUInt(static_cast<uint32_t>(m_byteTotal)))
                     : SString(kStrLogPassNothingToDo));
  }
  if (m_result.ok() && m_anyWork) {
    Fetch();
    // The new installer is fetched and checked (its record, and its
    // publisher's signature when the product is signed) before the running
    // one is renamed aside.
    if (GoesOn() && m_selfUpdateFound && !m_selfUpdatePending) PrepareSelfUpdate();
    if (GoesOn()) PrepareCommit();
    if (GoesOn()) Commit();
    if (GoesOn()) {
      Record();
    } else {
      RollBackAll();
    }
  } else if (!m_result.ok()) {
    // Planning may have made folders already.
    RollBackAll();
  }
  const bool succeeded = GoesOn();
  // A pass that hands over to a new copy of the installer leaves the
  // product's own records to that copy, which finishes the update.
  const bool handsOver = succeeded && (m_movedAside || m_selfUpdatePending);
  if (succeeded && !handsOver && m_host.IsRunning()) {
    // Recorded only now, so that a failed or cancelled pass leaves no record
    // of a product that is not there.
    const SProductIdentity& product = m_state.product;
    SetName(product.code, product.name);
    if (!m_state.publisherKey.IsEmpty()) SetPubKey(product.code, m_state.publisherKey);
    const SFileSpec installed = InstalledProductFolder();
    if (installed.IsValid()) SetInstall(product.code, installed);
    if (m_launchFile.IsValid()) SetApp(product.code, m_launchFile);
  }
  CloseRegistry();
  if (succeeded && m_anyWork) FinishForward();
  // What an interrupted run kept for this pass is of no more use; a pass
  // that failed or was cancelled keeps it for the next try, and leaves no
  // folder behind when it kept nothing.
  if (succeeded || (m_cache.IsOpen() && m_cache.count() == 0)) {
    RemoveItemCache(m_state.product.code);
  }
  // The journal goes before a new copy starts: that copy needs it free.
  m_journal.Finish();
  if (m_selfUpdateFound || m_selfUpdatePending) FollowUpSelfUpdate();
  // Not logged again: the job has logged why its shortcut failed.
  if (GoesOn() && !m_linkError.IsEmpty()) {
    m_result.Fail(SString::Substitute(SString(kStrLinkFailedFilesKept), m_linkError));
  }
  if (m_state.results.cancelled) m_result.Cancel();

  if (succeeded) {
    // The product is in them now.
    m_state.madeLocationFolders.clear();
  } else {
    RemoveWhatThisRunMade();
  }

  m_host.ShowExitButton();
  m_jobs.clear();
  m_host.ShowStatus(SString());
  const int logged = m_result.cancelled() ? kStrLogResultCancelled
                     : m_result.ok()       ? kStrLogResultSucceeded
                                           : kStrLogResultFailed;
  RunLog(SString::Substitute(SString(kStrLogPassResult), SString(logged)));
  return m_result;
}

void SInstallPass::MakeMissingLocation() {
  // A chosen location is made only now: a run that ends before Install
  // leaves no folder behind. One that cannot be made stays missing, and the
  // pass has nowhere to install.
  SFileSpec& location = m_state.installLocation;
  if (location.IsValid() && !location.Exists()) {
    const SString path = location.GetPath();
    MakeMissingFolders(path, &m_state.madeLocationFolders);
    location.Resolve(path);
  }
  SString menuFolder;
  m_menuFolder.Empty();
  if (StartMenuMakerFolderPath(&menuFolder) && !SFileSpec(menuFolder).Exists()) {
    m_menuFolder = menuFolder;
  }
}

void SInstallPass::RemoveWhatThisRunMade() {
  // What failed or was cancelled is rolled back; the folders and records
  // made on the way go too while nothing is in them, so that a first
  // install that did not happen leaves nothing of the installer behind.
  if (!m_menuFolder.IsEmpty()) RemoveFolderIfEmpty(m_menuFolder);
  if (!m_state.madeLocationFolders.empty()) {
    const SString path = m_state.installLocation.GetPath();
    RemoveFoldersLeftEmpty(&m_state.madeLocationFolders);
    m_state.installLocation.Resolve(path);
  }
  RemoveInstallerWhenUnused();
}

SFileSpec SInstallPass::InstalledProductFolder() const {
  SFileSpec installed = m_state.installLocation;
  if (!m_state.topItemName.IsEmpty() && !installed.Child(m_state.topItemName.c_str())) {
    installed.Clear();
  }
  return installed;
}

// ---- Planning ----

void SInstallPass::Plan() {
  for (SOfferedFileset& offered : m_state.filesets) {
    if (!m_result.ok() || m_selfUpdateFound) break;
    const SFileSet& fileset = *offered.fileset;
    RunLog(SString::Substitute(SString(kStrLogFilesetChosen), fileset.code, fileset.name,
                               VersionToText(fileset.version),
                               SString(offered.selected ? kStrLogChosen : kStrLogNotChosen)));
    if (!offered.selected) continue;
    PlanOne(offered);
  }
}

bool SInstallPass::PlanOne(SOfferedFileset& offered) {
  SFileSet& fileset = *offered.fileset;
  // A newer installed fileset is left as it is; an equal or older one is
  // installed over (missing and changed files are put right).
  SVersion installed = 0;
  const bool known = GetVersion(fileset.code, &installed);
  if (known && installed > fileset.version) {
    RunLog(SString::Substitute(SString(kStrLogFilesetSkippedNewer), fileset.code,
                               VersionToText(installed), VersionToText(fileset.version)));
    return true;
  }
  // An update brings what is installed up to date; an optional fileset the
  // user left out when installing stays out. One the user chose in an
  // install that handed over to a new copy of the installer (marked
  // default in the hand-off list) is installed.
  const bool chosenBeforeHandOff = m_state.fromHandOff && offered.isDefault;
  if (m_state.mode == kModeUpdate && offered.optional && !known && !chosenBeforeHandOff) {
    return true;
  }

  std::unique_ptr<SFileInstaller> installer(new (std::nothrow)
                                                SFileInstaller(m_state.installLocation));
  if (!installer) {
    Fail(SString(kStrOutOfMemory));
    return false;
  }
  installer->SetFileSetTag(static_cast<int>(m_jobs.size()));
  installer->SetJournalNotes(&m_journal);
  installer->SetProductName(m_state.product.name);
  // A signed product's files are checked against the publisher's manifest
  // as they unpack; one that was never verified is not installed at all.
  if (!m_state.publisherKey.IsEmpty()) {
    if (!offered.manifest) {
      Fail(SString::Substitute(SString(kStrSignatureMissing), fileset.name));
      return false;
    }
    installer->SetSignedManifest(offered.manifest.get());
  }
  if (m_selfUpdate != nullptr) {
    installer->SetOwnProgramFiles(m_selfUpdate->program(), m_state.selfUpdateTarget);
  }
  // A file an earlier fileset of this pass already placed is not planned
  // again.
  installer->SetPreviousInstallation(&m_combined);
  fileset.Accept(installer.get());
  m_combined.Merge(fileset, false);

  Job job;
  job.offered = &offered;
  job.installer = std::move(installer);
  SFileInstaller& planned = *job.installer;
  m_jobs.push_back(std::move(job));
  if (!planned.result().ok()) {
    FailWithJobError(planned.result().error());
    return false;
  }
  if (!planned.items().empty() || !planned.links().empty() || !planned.createdFolders().empty()) {
    m_anyWork = true;
    m_fileTotal += static_cast<uint32_t>(planned.items().size());
    m_byteTotal += planned.TotalBytes();
  }
  if (!m_launchFile.IsValid()) planned.GetLaunchFile(&m_launchFile);
  if (planned.SelfUpdateFlag()) {
    m_selfUpdateFound = true;
    // Only the installer is fetched now; the totals say so.
    m_fileTotal = static_cast<uint32_t>(planned.items().size());
    m_byteTotal = planned.TotalBytes();
  }
  return true;
}

// Whether `source` names repositories to fetch from: one or several http or
// https URLs, each with the archive after "#".
static bool ServedSource(const SString& source) {
  const std::vector<SRepositorySource> sources = ParseRepositorySources(source);
  if (sources.empty()) return false;
  for (const SRepositorySource& one : sources) {
    const SUrl url(one.base);
    if (!url.IsValid() || !(url.HasScheme(SUrl::HttpScheme()) || url.HasScheme(SUrl::HttpsScheme())) ||
        one.archive.IsEmpty()) {
      return false;
    }
  }
  return true;
}

int64_t SInstallPass::UnpackedBytes() const {
  int64_t bytes = 0;
  for (const Job& job : m_jobs) {
    if (!TakesPart(job)) continue;
    for (const SInstallItem& item : job.installer->items()) {
      bytes += item.entry->datalen > 0 ? item.entry->datalen : 0;
    }
  }
  return bytes;
}

bool SInstallPass::ConnectSource(Job& job) {
  const SString& source = job.offered->source;
  SUrl url(source);
  if (url.IsValid() && url.HasScheme("file")) {
    if (job.installer->OpenArchive(url.ToFilePath())) return true;
  } else if (ServedSource(source)) {
    // "http(s)://host/path#ARCHIVE": the anchor names the archive on the
    // server and is never sent. Several, one blank apart, are mirrors.
    const std::vector<SRepositorySource> sources = ParseRepositorySources(source);
    job.installer->UseServer(*m_state.network,
                             sources.size() == 1 ? sources.front().base : source,
                             sources.front().archive);
    if (!m_cacheTried) {
      m_cacheTried = true;
      OpenItemCache(m_state.product.code, UnpackedBytes(), &m_cache);
    }
    if (m_cache.IsOpen()) job.installer->UseCache(&m_cache);
    return true;
  }
  Fail(SString::Substitute(SString(kStrDataUnavailable), job.offered->fileset->name));
  return false;
}

// ---- Fetching, commit, recording ----

void SInstallPass::Fetch() {
  const UpdaterMode mode = m_state.mode;
  m_host.ShowCancelButton(true);
  m_host.ShowProgress(SString::Substitute(SString(kStrVerbingItem),
                                          VerbText(mode, kVerbBase | kVerbCapitalize),
                                          m_state.product.ShownInstallName()),
                      m_fileTotal, m_byteTotal);
  Progress progress(m_state, m_host, m_fileTotal);
  for (Job& job : m_jobs) {
    if (!GoesOn()) break;
    if (!TakesPart(job) || job.installer->items().empty()) continue;
    if (!ConnectSource(job)) break;
    // With no one to ask, a transfer that failed is tried again, after 1, 2
    // and 4 seconds, before the pass gives up.
    if (m_state.unattended) job.installer->SetFetchRetryDelays({1000, 2000, 4000});
    if (!job.installer->UnpackAll(&progress) && !m_state.results.cancelled) {
      FailWithJobError(job.installer->result().error());
    }
  }
  // The last chance to cancel: a click on Cancel made while the last item
  // arrived is handled (and its question answered) before Cancel goes away,
  // so that a confirmed Cancel always comes before the commit decision.
  // From here on a Cancel is told that it is too late.
  if (GoesOn()) m_host.HandleInput();
  m_host.ShowCleaningUp();
  m_host.ShowCancelButton(false);
  m_host.RepaintNow();
}

void SInstallPass::PrepareCommit() {
  const SProductIdentity& product = m_state.product;
  // The records this pass may write: the installed-product registry, the
  // uninstall lists and entry, the shortcuts.
  m_records.clear();
  m_records.push_back(RegistryFilePath());
  const SString systemRegistry = SystemRegistryStoreFile();
  if (!systemRegistry.IsEmpty()) m_records.push_back(systemRegistry);
  bool ok = true;
  for (const SString& record : m_records) ok = ok && m_journal.Save(record);

  std::vector<SString> lists = {SString(kUninstallIndexName)};
  bool recordsLists = false;
  uint32_t backupCounter = 0;
  std::vector<SString> temporaries;
  for (Job& job : m_jobs) {
    if (!ok || !TakesPart(job)) continue;
    SFileInstaller& installer = *job.installer;
    if (job.offered->fileset->uninstall != 0) {
      recordsLists = true;
      lists.push_back(job.offered->fileset->code + ".pkl");
    }
    for (const SString& link : installer.PlannedLinkPaths(product.name)) {
      m_records.push_back(link);
      ok = ok && m_journal.Save(link);
    }
    if (!installer.PlanBackups(&backupCounter)) {
      FailWithJobError(installer.result().error());
      return;
    }
    for (const SInstallItem& item : installer.items()) {
      temporaries.push_back(item.temporary.GetPath());
      ok = ok && m_journal.AddItem(item.temporary.GetPath(), item.destination.GetPath(),
                                   item.backup.IsValid() ? item.backup.GetPath() : SString());
    }
  }
  if (ok && recordsLists) {
    const SString folder = UninstallFolderPath(product.code);
    m_records.push_back(folder + SString(&kPathSeparator, 1) + kUninstallIndexName);
    ok = !folder.IsEmpty() && m_journal.SaveFolder(folder, lists);
  }
  if (!ok || !m_journal.Commit(temporaries)) {
    Fail(SString::Substitute(SString(kStrJournalUnavailable), product.ShownInstallName()));
  }
}

void SInstallPass::Commit() {
  for (Job& job : m_jobs) {
    if (!TakesPart(job)) continue;
    // No progress: Cancel is no longer possible once files move.
    if (!job.installer->CommitAll(nullptr)) {
      FailWithJobError(job.installer->result().error());
      return;
    }
  }
}

void SInstallPass::Record() {
  const SProductIdentity& product = m_state.product;
  // The uninstall entry starts the installer in the sandbox folder; when no
  // fileset placed it there, this copy puts itself there before the entry
  // names it.
  bool recordsEntry = false;
  for (const Job& job : m_jobs) {
    recordsEntry = recordsEntry || (TakesPart(job) && job.offered->fileset->uninstall != 0);
  }
  if (recordsEntry && m_selfUpdate != nullptr &&
      !PlaceInstallerInSandbox(m_selfUpdate->program())) {
    RunLogError(SString(kStrLogInstallerNotPlaced));
  }
  for (Job& job : m_jobs) {
    if (!TakesPart(job)) {
      // Planned but left to the new copy of the installer: only the
      // folders its walk made are taken away again.
      job.installer->RollBack();
      continue;
    }
    const SOfferedFileset& offered = *job.offered;
    const SFileSet& fileset = *offered.fileset;
    // A shortcut that cannot be made does not undo the installed files; it
    // is reported once the pass has finished its records.
    if (!job.installer->CreateLinks(product.name) && m_linkError.IsEmpty()) {
      m_linkError = job.installer->result().error();
    }
    SetVersion(fileset.code, fileset.version);
    SetName(fileset.code, fileset.name);
    if (offered.manifest) {
      // From now on the fileset needs this key, and no older manifest.
      SetPubKey(fileset.code, m_state.publisherKey);
      SetSequence(fileset.code, offered.manifest->sequence);
    }
    if (fileset.uninstall != 0) {
      SUninstallEntryFacts facts;
      facts.installLocation = InstalledProductFolder();
      facts.program = m_launchFile;
      RecordInstalledFileSet(product, fileset, offered.optional, offered.group, facts,
                             offered.localizedNames);
    }
  }
}

void SInstallPass::FinishForward() {
  // The new state is whole: once it is on the disk, the backups go.
  std::vector<SString> folders;
  for (const Job& job : m_jobs) {
    if (!TakesPart(job)) continue;
    for (const SInstallItem& item : job.installer->items()) {
      // A destination is a file's whole path: its folder is the text before
      // the last separator, with no look-up per file.
      const SString& path = item.destination.GetPath();
      int cut = path.GetLength() - 1;
      while (cut > 0 && !IsPathSeparator(path[cut])) --cut;
      if (cut > 0) folders.push_back(path.Left(cut));
    }
  }
  for (const SString& record : m_records) {
    SFileSpec parent(record);
    if (parent.ToParent()) folders.push_back(parent.GetPath());
  }
  if (!m_journal.Done(folders)) RunLogError(SString(kStrLogJournalNotSynced));
  for (Job& job : m_jobs) {
    if (TakesPart(job)) job.installer->FinishAll();
  }
}

void SInstallPass::RollBackAll() {
  // Every job, also one that never ran: its walk may have made folders.
  for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) it->installer->RollBack();
}

// ---- Self-update ----

void SInstallPass::PrepareSelfUpdate() {
  if (m_selfUpdate != nullptr && m_selfUpdate->RenameRunningProgram()) {
    m_movedAside = true;
    RunLog(SString::Substitute(SString(kStrLogSelfUpdate), m_selfUpdate->program().GetPath()));
    return;
  }
  if (m_selfUpdate != nullptr) m_selfUpdate->HandOffToRenameHelper(m_state, m_host);
  Fail(SString(kStrSelfUpdatePrepareFailed));
}

void SInstallPass::FollowUpSelfUpdate() {
  // Only a pass that renamed the running program, or that runs for a copy
  // waiting to be replaced, has a self-update to finish.
  if (m_selfUpdate == nullptr || !(m_movedAside || m_selfUpdatePending)) return;
  const bool succeeded = GoesOn();
  // The self-update decides: restart into the new copy, or put the running
  // program back.
  if (!m_selfUpdate->FinishPass(m_state, succeeded, m_host)) {
    Fail(SString(kStrSelfUpdateRestartFailed));
  } else if (succeeded) {
    m_state.results.handedOver = true;
  }
}
