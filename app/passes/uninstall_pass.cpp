#include "app/passes/uninstall_pass.h"

#include <memory>
#include <vector>

#include "app/passes/installer_leftovers.h"
#include "app/passes/installer_state.h"
#include "app/passes/run_journal.h"
#include "app/records/uninstall_records.h"
#include "app/state/verb_text.h"
#include "app/trust/release_pin.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "install/file_remover.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/version.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

namespace {

// The name of a fileset's list in the uninstall folder: the index's
// "filesrc", else the code and ".pkl".
SString ListNameOf(const SOfferedFileset& offered) {
  if (!offered.source.IsEmpty()) return offered.source;
  return offered.fileset != nullptr ? offered.fileset->code + ".pkl" : SString();
}

// The list of `offered` in `folder`: it must exist and be a file, and read
// in the brief form. The name must be a plain name, so that no list
// reaches outside the folder.
std::unique_ptr<SFileSet> ReadList(const SFileSpec& folder, const SOfferedFileset& offered,
                                   SFileSpec* listFile) {
  const SString name = ListNameOf(offered);
  if (offered.fileset == nullptr || !IsSafeEntryName(name)) return nullptr;
  *listFile = folder;
  if (!listFile->Child(name) || !listFile->Exists() || listFile->IsFolder()) return nullptr;
  return ReadPackListFile(*listFile, nullptr, true);
}

}  // namespace

SUninstallPass::SUninstallPass(SRunState& state, SPassHost& host, bool keepJournal)
    : m_state(state), m_host(host), m_keepJournal(keepJournal) {}

bool SUninstallPass::Fail(const SString& error, const SString& shown) {
  if (m_result.ok()) RunLogError(error);
  RunLog(SString::Substitute(SString(kStrLogPassResult), SString(kStrLogResultFailed)));
  m_result.Fail(error);
  m_host.ShowStatus(shown, true);
  return false;
}

SResult SUninstallPass::Run() {
  m_result.Reset();
  if (!Confirm()) {
    RunLog(SString::Substitute(SString(kStrLogPassResult), SString(kStrLogResultCancelled)));
    m_result.Cancel();
    return m_result;
  }
  m_host.ShowStatus(SString::Substitute(SString(kStrDetermining),
                                        VerbText(kModeUninstall, kVerbParticiple)));
  m_host.RepaintNow();
  ChooseFilesets();
  if (!ReadLists() || !BeginJournal() || !RemoveFiles()) return m_result;
  UpdateRecords();
  FinishJournal();
  // Records kept for an update that never finished go with the product.
  if (m_complete) RemoveItemCache(m_state.product.code);
  // The product's pin to its publisher's release metadata goes with its
  // record, as its publisher key does.
  if (m_complete) RemoveReleasePin(m_state.product.code);
  // With the last product of the maker gone, the installer goes too; while
  // the registry records another, everything it shares stays.
  if (m_complete) RemoveInstallerWhenUnused();
  m_host.ShowStatus(SString::Substitute(SString(kStrSucceeded), m_state.product.ShownName(),
                                        VerbText(kModeUninstall, kVerbParticiple)));
  RunLog(SString::Substitute(SString(kStrLogPassResult), SString(kStrLogResultSucceeded)));
  return m_result;
}

bool SUninstallPass::Confirm() {
  return m_host.AskYesNo(SString::Substitute(SString(kStrReallyUninstall), m_state.product.ShownName()));
}

void SUninstallPass::ChooseFilesets() {
  const bool partial = m_state.customChoice && m_state.optionalCount > 0;
  const size_t count = m_state.filesets.size();
  m_removing.assign(count, false);
  m_complete = true;
  for (size_t i = 0; i < count; ++i) {
    m_removing[i] = !partial || m_state.filesets[i].selected;
    if (!m_removing[i]) m_complete = false;
  }
  const SProductIdentity& product = m_state.product;
  RunLog(SString::Substitute(SString(kStrLogUninstallBegins), product.name,
                             VersionToText(product.version),
                             SString(m_complete ? kStrCompleteUninstall : kStrPartialUninstall)));
}

bool SUninstallPass::ReadLists() {
  // A missing list stops the pass with the product as it was. The files of
  // the filesets that stay are kept, also where a removed fileset lists
  // them too. (Their keys are collected list by list rather than from one
  // merged tree: a merge would drop a list whose root folder is named
  // differently.)
  const size_t count = m_state.filesets.size();
  m_lists.clear();
  m_lists.resize(count);
  m_listFiles.assign(count, SFileSpec());
  SFileSpec folder;
  bool read = UninstallFolder(m_state.product.code, false, &folder);
  for (size_t i = 0; read && i < count; ++i) {
    m_lists[i] = ReadList(folder, m_state.filesets[i], &m_listFiles[i]);
    if (m_lists[i] == nullptr) {
      read = false;
    } else if (!m_removing[i]) {
      CollectPathKeys(*m_lists[i], &m_keep);
    }
  }
  if (!read) {
    const SString error(kStrCompileListFailed);
    return Fail(error, error);
  }
  // A file another installed product also records stays for that product;
  // the last product that records it removes it.
  FilesOfOtherProducts(m_state.product.code, m_state.installLocation, &m_otherOwners);
  return true;
}

bool SUninstallPass::BeginJournal() {
  // The records as they are now, and what this uninstall removes: a start
  // after a crash puts them back and runs the same uninstall again.
  if (!m_keepJournal) return true;
  const SProductIdentity& product = m_state.product;
  std::vector<SString> codes;
  for (size_t i = 0; i < m_removing.size(); ++i) {
    if (m_removing[i]) codes.push_back(m_state.filesets[i].fileset->code);
  }
  const SString folderPath = UninstallFolderPath(product.code);
  const bool journaled =
      m_journal.Begin(product.code, true) && m_journal.Save(RegistryFilePath()) &&
      m_journal.Save(SystemRegistryStoreFile()) && m_journal.SaveFolder(folderPath, {}) &&
      m_journal.AddUninstall(folderPath + SString(&kPathSeparator, 1) + kUninstallIndexName,
                             m_complete, codes) &&
      m_journal.Commit({});
  if (journaled) return true;
  m_journal.Finish();
  const SString error = SString::Substitute(SString(kStrJournalUnavailable), product.ShownInstallName());
  return Fail(error, error);
}

bool SUninstallPass::RemoveFiles() {
  const SProductIdentity& product = m_state.product;
  m_host.ShowStatus(SString::Substitute(SString(kStrVerbingItem),
                                        VerbText(kModeUninstall, kVerbIng | kVerbCapitalize),
                                        product.ShownName()));
  m_host.RepaintNow();
  for (size_t i = 0; i < m_removing.size(); ++i) {
    if (!m_removing[i]) continue;
    SFileRemover remover(m_state.installLocation);
    remover.SetSharedFiles(&m_keep);
    remover.SetOtherOwners(&m_otherOwners);
    remover.SetProductName(product.name);
    m_lists[i]->Accept(&remover);
    if (!remover.result().ok()) {
      // The lists all stay (also those of filesets already removed), so the
      // index still reads and the uninstall can be run again: what is gone
      // is skipped then.
      m_journal.Finish();
      return Fail(remover.result().error(),
                  SString::Substitute(SString(kStrErrorWhile), VerbText(kModeUninstall, kVerbIng),
                                      product.ShownName(), remover.result().error()));
    }
    m_host.RepaintNow();
  }
  return true;
}

void SUninstallPass::UpdateRecords() {
  // The removed filesets' lists and records go. The product's own record
  // (its install path) goes only with the whole product: a partial
  // uninstall leaves the product installed.
  const SProductIdentity& product = m_state.product;
  std::vector<const SOfferedFileset*> remaining;
  std::vector<SString> mainNames;
  OpenRegistry(true);
  for (size_t i = 0; i < m_removing.size(); ++i) {
    const SFileSet& fileset = *m_state.filesets[i].fileset;
    const bool isMain = fileset.code.CompareNoCase(product.code) == 0;
    if (isMain) mainNames.push_back(fileset.name);
    if (!m_removing[i]) {
      remaining.push_back(&m_state.filesets[i]);
      continue;
    }
    m_listFiles[i].Delete(false);
    if (m_complete || !isMain) RemoveRecord(fileset.code);
  }
  if (m_complete) RemoveRecord(product.code);
  CloseRegistry();

  if (m_complete) {
    // The entry was made under the main fileset's name (expected to equal
    // the product's).
    RemoveUninstallEntry(product, mainNames);
    DeleteUninstallFolder(product.code);
  } else {
    RewriteUninstallIndex(product, remaining);
    // The entry tells what the next uninstall would remove: less now.
    RefreshEstimatedSize(product, mainNames);
  }
}

void SUninstallPass::FinishJournal() {
  SFileSpec sandbox;
  std::vector<SString> changed;
  if (sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder)) changed.push_back(sandbox.GetPath());
  if (m_state.installLocation.IsValid()) changed.push_back(m_state.installLocation.GetPath());
  // The records were rewritten by new files put in their place: their
  // folders hold the new names.
  for (const SString& record : {RegistryFilePath(), SystemRegistryStoreFile()}) {
    SFileSpec parent(record);
    if (!record.IsEmpty() && parent.ToParent()) changed.push_back(parent.GetPath());
  }
  m_journal.Done(changed);
  m_journal.Finish();
}

SResult UninstallProduct(SRunState& state, SPassHost& host, bool keepJournal) {
  return SUninstallPass(state, host, keepJournal).Run();
}
