// The installer's own state: the files and folders that no product's list
// may place anything in, since the installer acts on what it finds there.
//
//   the journal folder (a planted journal would be "recovered" at the next
//       start), the uninstall folder and the installed-product registry
//       file, in the sandbox folder of each install scope;
//   the file of the system registry stand-in (Linux);
//   the item cache folder, whose records a pass replays;
//   the release metadata pins (app/trust/release_pin.h);
//   the hand-off folder (hand-off lists carry options and self-update
//       steps), unless it is the system's shared temporary folder
//       (Windows), which is no folder of the installer's own;
//   the installer's program files, "Updater" and "rename" at the top of the
//       sandbox folder: a product brings the installer with a fileset that
//       places these two files there (the installer's own fileset, the one
//       the self-update recognises by them), so placing them as files is
//       allowed; nothing else may stand at those names (a folder, say).
#ifndef ORVA_APP_PASSES_INSTALLER_STATE_H_
#define ORVA_APP_PASSES_INSTALLER_STATE_H_

#include <vector>

#include "app/passes/sandbox_folder.h"
#include "app/state/run_state.h"
#include "framework/install_scope.h"
#include "framework/sstring.h"

class SItemCache;

// The guarded folders and files, as full paths (folders without a final
// separator). Those that cannot be had on this system are left out.
std::vector<SString> InstallerStatePaths();

// What an install location never holds: the user's own sandbox folder
// (and so the user's home, which holds it), the hand-off folder and the
// registry stand-in's file. The machine's sandbox folder is not among
// them: it lies in the program files folder, where products are installed.
std::vector<SString> UserStatePaths();

// The installer's program files in the sandbox folder of the run's scope.
std::vector<SString> InstallerProgramPaths();

// The item cache folder of the product `productCode` (install/item_cache.h)
// in the sandbox folder of the run's scope, whether or not it exists yet;
// empty when the code is no safe folder name or there is no sandbox folder.
SString ItemCacheFolderPath(const SString& productCode);

// Opens the item cache of `productCode`, made when missing (with the item
// cache folder); false when it cannot be had (the pass then keeps nothing).
// The cache never takes room a pass needs for its own files: it may grow
// only by what the cache's volume has free beyond `neededBytes` (and never
// past its default bound).
bool OpenItemCache(const SString& productCode, int64_t neededBytes, SItemCache* cache);

// Deletes the item cache of `productCode` and what it kept, and the item
// cache folder when no other product has one.
void RemoveItemCache(const SString& productCode);

// Whether no chosen fileset of `state` places anything in the installer's
// own state (InstallerStatePaths, and the program files as anything but
// those files). The first intrusion found is logged.
bool ChosenFilesetsAvoidInstallerState(const SRunState& state);

#endif  // ORVA_APP_PASSES_INSTALLER_STATE_H_
