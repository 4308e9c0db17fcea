// The rename helper's removal of the installer's copies.
//
// The last uninstall leaves the installer's program files in the sandbox
// folder, and the running installer cannot delete its own on Windows. It
// copies this helper to the temporary folder, starts the copy with a
// removal request (remove_request.h) and quits. The helper
//   1. waits until the installer's process has ended;
//   2. finds the sandbox folder of the request's scope itself, and acts only
//      when it is a folder (not a link) and the installed-product registry
//      still records no product (one installed since keeps the installer),
//      and deletes that registry's file;
//   3. deletes each named file there that is a plain file, retrying for a
//      while as the system lets go of the ended program's file;
//   4. removes the sandbox folder's own folders, the sandbox folder and the
//      maker's folder, each only when empty.
#ifndef ORVA_TOOLS_RENAME_REMOVE_HELPER_H_
#define ORVA_TOOLS_RENAME_REMOVE_HELPER_H_

#include "framework/sstring.h"
#include "tools/rename/rename_helper.h"

namespace rename_tool {

// Does the work for the removal request `argument`. Exit status: 0 when
// every named file is gone; 2 for a request refused as it stands; 1 for work
// that failed, with a one-line `error`.
int RunRemoveHelper(const SString& argument, const SRenameTiming& timing, SString* error);

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_REMOVE_HELPER_H_
