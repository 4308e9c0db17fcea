// What the installer takes away of its own once it is of no more use.
//
// The installer keeps state beside the products it installs: its copies in
// the sandbox folder (the program and the rename helper, which the
// uninstall entries start), the installed-product registry, the journal
// folder, the item caches, the private hand-off folder, and the folders
// holding them. They serve every product of the maker, so they stay while
// the registry records any product, and go with the last one: nothing of
// the installer remains once nothing it installed does. A run that
// installed nothing (a failed or cancelled first install) takes away what
// it made on the way.
#ifndef ORVA_APP_PASSES_INSTALLER_LEFTOVERS_H_
#define ORVA_APP_PASSES_INSTALLER_LEFTOVERS_H_

#include <vector>

#include "app/passes/sandbox_folder.h"
#include "framework/install_scope.h"
#include "framework/sstring.h"

// When the registry records no installed product (or there is no sandbox
// folder): the installer's copies in the sandbox folder go (the running
// one included: POSIX unlinks it; Windows has it deleted once it has
// ended, as far as the system allows), the registry file, every item cache,
// and the journal, uninstall, sandbox and maker's folders and the private
// hand-off folder while they are empty. A registry that records a product
// keeps all of it.
// Called after an uninstall, after a pass that installed nothing, and at
// the end of every run, so that a run cut short before it got here is
// made good by the next one. Answers whether the copies are gone.
bool RemoveInstallerWhenUnused();

// Deletes the installer's program files `paths` (in the sandbox folder of
// the run's scope). POSIX unlinks them, the running one included. Windows
// cannot delete the running program's file: the rename helper, copied to
// the temporary folder and started from there, deletes what is left once
// this process has ended, then the folders emptied by that; when the
// helper cannot be started, the system deletes them at its next start,
// where it lets this user ask for that. Answers whether the files are gone
// or their deletion is arranged.
bool DeleteInstallerPrograms(const std::vector<SString>& paths);

// The rename helper's removal request (tools/rename/remove_request.h) for
// the leaf `names` in the sandbox folder of `scope`, to be acted on once the
// process numbered `process` has ended: "/remove|PROCESS|SCOPE|NAME...".
SString RemoveRequestText(unsigned long process, SInstallScope scope,
                          const std::vector<SString>& names);

#endif  // ORVA_APP_PASSES_INSTALLER_LEFTOVERS_H_
