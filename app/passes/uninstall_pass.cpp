#include "app/passes/uninstall_pass.h"

#include <memory>
#include <vector>

#include "app/passes/installer_leftovers.h"
#include "app/passes/run_journal.h"
#include "app/records/uninstall_records.h"
#include "app/state/verb_text.h"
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

SStepAnswer Fail(SRunState& state, SPassHost& host, const SString& error, const SString& shown) {
  if (state.results.errorText.IsEmpty()) RunLogError(error);
  RunLog(SString::Substitute(SString(kStrLogPassResult), SString(kStrLogResultFailed)));
  state.results.errorText = error;
  host.ShowStatus(shown, true);
  return SStepAnswer::kFailed;
}

}  // namespace

SStepAnswer UninstallProduct(SRunState& state, SPassHost& host, bool keepJournal) {
  const SProductIdentity& product = state.product;
  if (!host.AskYesNo(SString::Substitute(SString(kStrReallyUninstall), product.name))) {
    RunLog(SString::Substitute(SString(kStrLogPassResult), SString(kStrLogResultCancelled)));
    return SStepAnswer::kCancelled;
  }
  state.results.errorText.Empty();
  host.ShowStatus(SString::Substitute(SString(kStrDetermining),
                                      VerbText(kModeUninstall, kVerbParticiple)));
  host.RepaintNow();

  // Which filesets go: in a partial uninstall the ones marked, otherwise
  // all of them.
  const bool partial = state.customChoice && state.optionalCount > 0;
  const size_t count = state.filesets.size();
  std::vector<bool> removing(count);
  bool complete = true;
  for (size_t i = 0; i < count; ++i) {
    removing[i] = !partial || state.filesets[i].selected;
    if (!removing[i]) complete = false;
  }
  RunLog(SString::Substitute(SString(kStrLogUninstallBegins), product.name,
                             VersionToText(product.version),
                             SString(complete ? kStrCompleteUninstall : kStrPartialUninstall)));

  // Every list is read before anything is removed: a missing one stops the
  // pass with the product as it was. The files of the filesets that stay
  // are kept, also where a removed fileset lists them too. (Their keys are
  // collected list by list rather than from one merged tree: a merge would
  // drop a list whose root folder is named differently.)
  SFileSpec folder;
  std::vector<std::unique_ptr<SFileSet>> lists(count);
  std::vector<SFileSpec> listFiles(count);
  SPathKeySet keep;
  bool compiled = UninstallFolder(product.code, false, &folder);
  for (size_t i = 0; compiled && i < count; ++i) {
    lists[i] = ReadList(folder, state.filesets[i], &listFiles[i]);
    if (lists[i] == nullptr) {
      compiled = false;
    } else if (!removing[i]) {
      CollectPathKeys(*lists[i], &keep);
    }
  }
  if (!compiled) {
    const SString error(kStrCompileListFailed);
    return Fail(state, host, error, error);
  }

  // A file another installed product also records stays for that product;
  // the last product that records it removes it.
  SFileOwners otherOwners;
  FilesOfOtherProducts(product.code, state.installLocation, &otherOwners);

  // The records as they are now, and what this uninstall removes: a start
  // after a crash puts them back and runs the same uninstall again.
  SRunJournal journal;
  if (keepJournal) {
    std::vector<SString> codes;
    for (size_t i = 0; i < count; ++i) {
      if (removing[i]) codes.push_back(state.filesets[i].fileset->code);
    }
    const SString folderPath = UninstallFolderPath(product.code);
    const bool journaled =
        journal.Begin(product.code, true) && journal.Save(RegistryFilePath()) &&
        journal.Save(SystemRegistryStoreFile()) && journal.SaveFolder(folderPath, {}) &&
        journal.AddUninstall(folderPath + SString(&kPathSeparator, 1) + kUninstallIndexName,
                             complete, codes) &&
        journal.Commit({});
    if (!journaled) {
      journal.Finish();
      const SString error =
          SString::Substitute(SString(kStrJournalUnavailable), product.installName);
      return Fail(state, host, error, error);
    }
  }

  host.ShowStatus(SString::Substitute(SString(kStrVerbingItem),
                                      VerbText(kModeUninstall, kVerbIng | kVerbCapitalize),
                                      product.name));
  host.RepaintNow();
  for (size_t i = 0; i < count; ++i) {
    if (!removing[i]) continue;
    SFileRemover remover(state.installLocation);
    remover.SetSharedFiles(&keep);
    remover.SetOtherOwners(&otherOwners);
    remover.SetProductName(product.name);
    lists[i]->Accept(&remover);
    if (!remover.SuccessFlag()) {
      // The lists all stay (also those of filesets already removed), so the
      // index still reads and the uninstall can be run again: what is gone
      // is skipped then.
      journal.Finish();
      return Fail(state, host, remover.ErrorText(),
                  SString::Substitute(SString(kStrErrorWhile), VerbText(kModeUninstall, kVerbIng),
                                      product.name, remover.ErrorText()));
    }
    host.RepaintNow();
  }

  // The removed filesets' lists and records go. The product's own record
  // (its install path) goes only with the whole product: a partial
  // uninstall leaves the product installed.
  std::vector<const SOfferedFileset*> remaining;
  std::vector<SString> mainNames;
  OpenRegistry(true);
  for (size_t i = 0; i < count; ++i) {
    const SFileSet& fileset = *state.filesets[i].fileset;
    const bool isMain = fileset.code.CompareNoCase(product.code) == 0;
    if (isMain) mainNames.push_back(fileset.name);
    if (!removing[i]) {
      remaining.push_back(&state.filesets[i]);
      continue;
    }
    listFiles[i].Delete(false);
    if (complete || !isMain) RemoveRecord(fileset.code);
  }
  if (complete) RemoveRecord(product.code);
  CloseRegistry();

  if (complete) {
    // The entry was made under the main fileset's name (expected to equal
    // the product's).
    RemoveUninstallEntry(product, mainNames);
    DeleteUninstallFolder(product.code);
  } else {
    RewriteUninstallIndex(product, remaining);
    // The entry tells what the next uninstall would remove: less now.
    RefreshEstimatedSize(product, mainNames);
  }
  SFileSpec sandbox;
  std::vector<SString> changed;
  if (sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder)) changed.push_back(sandbox.GetPath());
  if (state.installLocation.IsValid()) changed.push_back(state.installLocation.GetPath());
  // The records were rewritten by new files put in their place: their
  // folders hold the new names.
  for (const SString& record : {RegistryFilePath(), SystemRegistryStoreFile()}) {
    SFileSpec parent(record);
    if (!record.IsEmpty() && parent.ToParent()) changed.push_back(parent.GetPath());
  }
  journal.Done(changed);
  journal.Finish();
  // With the last product of the maker gone, the installer goes too; while
  // the registry records another, everything it shares stays.
  if (complete) RemoveInstallerWhenUnused();
  host.ShowStatus(SString::Substitute(SString(kStrSucceeded), product.name,
                                      VerbText(kModeUninstall, kVerbParticiple)));
  RunLog(SString::Substitute(SString(kStrLogPassResult), SString(kStrLogResultSucceeded)));
  return SStepAnswer::kDone;
}
