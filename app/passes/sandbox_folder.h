// The sandbox folder: where the installer keeps its copies, its journal,
// uninstall records and item caches, in the maker's folder of a scope's
// shared files folder. Finding it and taking its empty folders away need
// nothing else of the installer, so the rename helper links this alone.
#ifndef ORVA_APP_PASSES_SANDBOX_FOLDER_H_
#define ORVA_APP_PASSES_SANDBOX_FOLDER_H_

#include "framework/install_scope.h"
#include "framework/sstring.h"

// The sandbox folder of `scope` (its shared files folder, the maker's
// folder, "Internet"), whether or not it exists yet, without its final
// separator. False when the system names no shared files folder.
bool ScopeSandboxPath(SInstallScope scope, SString* path);

// The folder holding `path` (final separators of `path` ignored), or empty
// when `path` names no folder above it.
SString ContainingFolderPath(const SString& path);

// Removes the folder `path` when it exists and is empty; a folder with
// anything in it, or a file, stays. Answers whether nothing is left at
// `path`.
bool RemoveFolderIfEmpty(const SString& path);

// Removes the journal, uninstall and item cache folders in the sandbox
// folder `sandbox`, then the sandbox folder and the maker's folder holding
// it, each only while empty.
void RemoveInstallerFoldersIfEmpty(const SString& sandbox);

#endif  // ORVA_APP_PASSES_SANDBOX_FOLDER_H_
