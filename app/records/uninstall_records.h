// What the installer records about each installed fileset so that a later
// run can update or remove it:
//   - the product's uninstall folder (sandbox folder, "Uninstall", product
//     code) with the index "_.pkl", which names the installed filesets, and
//     one brief pack list per fileset (its code and ".pkl") listing every
//     file and folder the fileset has placed, merged over successive
//     installs;
//   - the system's uninstall entry for the product's main fileset
//     (HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\<name>"),
//     whose command starts the installer on the index.
// The uninstall pass (app/passes/uninstall_pass.h) reads these back, rewrites the
// index after a partial uninstall and removes everything after a complete
// one.
//
// Every file here is replaced in one step (written beside, synced, then
// renamed over the old one), so a failure or a crash never leaves half an
// index or half a list.
#ifndef ORVA_APP_RECORDS_UNINSTALL_RECORDS_H_
#define ORVA_APP_RECORDS_UNINSTALL_RECORDS_H_

#include <vector>

#include "app/state/run_state.h"
#include "framework/file_spec.h"
#include "framework/install_scope.h"
#include "framework/sstring.h"
#include "install/file_remover.h"
#include "packlist/file_set.h"

// The leaf name of the index in the uninstall folder.
constexpr const char* kUninstallIndexName = "_.pkl";

// The registry key that holds the system's uninstall entries (HKLM).
constexpr const char* kUninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Resolves the uninstall folder of the product `productCode` into `folder`.
// With `create`, "Uninstall" and the product's folder are made when missing.
// False (and `folder` cleared) when the code is not a plain name (empty, "."
// or "..", or holding a separator: IsSafeEntryName), the sandbox folder is
// not available, or the folder does not exist as a folder afterwards.
bool UninstallFolder(const SString& productCode, bool create, SFileSpec* folder);
// The path that folder has or will have (no separator at the end), without
// making it; empty when the code is unsafe or there is no sandbox folder.
SString UninstallFolderPath(const SString& productCode);

// The uninstall command of the product: a double quote, the installer's
// path in the sandbox folder, a double quote, a blank, and the path of the
// product's index. Empty when the code is unsafe or the sandbox folder is
// not available.
SString UninstallCommand(const SString& productCode);
// The same command with QuietOptionText() before the index.
SString QuietUninstallCommand(const SString& productCode);

// What the uninstall entry says about the installed product beyond its name
// and commands.
struct SUninstallEntryFacts {
  SFileSpec installLocation;  // the product's own folder ("InstallLocation")
  SFileSpec program;          // the program that starts it ("DisplayIcon")
};

// The option that makes the installer run without asking ("--quiet";
// "/quiet" on Windows, as Windows' own uninstall commands spell it).
SString QuietOptionText();

// Records the fileset that the installation pass has just installed:
// refreshes the index (this fileset's line last, the others' lines kept in
// code order), merges the fileset into its brief list, and, for the
// product's main fileset (code equal to the product code) installed as not
// optional, writes the uninstall entry: "DisplayName", "UninstallString",
// "QuietUninstallString" (the same command with QuietOptionText()),
// "DisplayVersion", "Publisher" (when the product names one),
// "InstallLocation" and "DisplayIcon" (from `facts`, when known),
// "NoRepair" = 1 and "EstimatedSize" (KiB of the files every list of the
// product names; brought up to date by every later fileset recorded). False
// when the folder cannot be made or a list cannot be read or written; a
// failed registry write is not reported.
// `localizedNames` (the fileset element's names per language, attribute
// text) go on its line of the index, and the product's on the index's head.
bool RecordInstalledFileSet(const SProductIdentity& product, const SFileSet& fileset,
                            bool optional, const SString& group,
                            const SUninstallEntryFacts& facts = SUninstallEntryFacts(),
                            const SString& localizedNames = SString());

// Sets "EstimatedSize" of the product's uninstall entry (found under the
// product's name or one of `keyNames`, and only when it is this product's
// own) to the KiB of the files the product's uninstall lists name: what an
// uninstall would remove. Called whenever those lists change.
void RefreshEstimatedSize(const SProductIdentity& product, const std::vector<SString>& keyNames);

// Rewrites the index of `product` to name exactly `remaining` (the filesets
// a partial uninstall left in place), in that order. False when the folder
// or the file cannot be written.
bool RewriteUninstallIndex(const SProductIdentity& product,
                           const std::vector<const SOfferedFileset*>& remaining);

// Removes the uninstall entry of `product`. The entry was made under its
// main fileset's name, which is expected to equal the product's name; the
// product name and each of `keyNames` (also with its "%XX" escapes decoded,
// as the index may have written it) are tried, and a key is deleted only
// when its command is this product's own (UninstallCommand), so an entry of
// another program that happens to share the name is never touched. Answers
// whether an entry was removed.
bool RemoveUninstallEntry(const SProductIdentity& product, const std::vector<SString>& keyNames);

// The install scope the product `productCode` was installed in: the first
// scope, of the default one (DefaultInstallScope) and the other, whose
// shared files folder holds the product's index; where both scopes share
// their folders (Linux), the one whose registry root also holds the
// product's uninstall entry. False when neither does.
bool FindRecordedInstallScope(const SString& productCode, SInstallScope* scope);

// Makes the run use the scope its product was installed in, unless the
// command line chose one. Called once the product is known, before any of
// its records are read. Answers whether a recorded scope was adopted.
bool AdoptRecordedInstallScope(const SString& productCode);

// Adds the path key of every file `list` names to `keys`: "/" and the
// escaped name of each folder from the root down, then "/" and the file's
// escaped name, as SFileRemover looks them up.
void CollectPathKeys(SFileSet& list, SPathKeySet* keys);

// The files every other installed product records in its uninstall lists
// (the filesets its index names), keyed by OwnedFileKey with the product's
// recorded install location (`fallbackLocation` when none is recorded: then
// its files count as lying where this product's do, so none is removed by
// mistake). A product whose index or a list cannot be read adds what could
// be read. False when the sandbox folder is not available.
bool FilesOfOtherProducts(const SString& productCode, const SFileSpec& fallbackLocation,
                          SFileOwners* owners);

// Deletes the product's uninstall folder with everything in it. True when
// it is gone (or was never there).
bool DeleteUninstallFolder(const SString& productCode);

#endif  // ORVA_APP_RECORDS_UNINSTALL_RECORDS_H_
