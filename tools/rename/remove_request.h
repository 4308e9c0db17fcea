// The rename helper's second request: removing the installer's copies once
// the installer that asks for it has ended.
//
// "/remove|PROCESS|SCOPE|NAME[|NAME...]" (the installer writes it with
// RemoveRequestText, app/passes/installer_leftovers.h): PROCESS is the asking installer's
// process number, SCOPE the install scope whose sandbox folder holds the
// copies ("all-users" or "per-user"), and each NAME a leaf name of a file in
// that folder. No leaf name holds "/", so the form cannot be taken for the
// rename request's OLD|NEW|HANDOFF. The helper deletes files, so each part
// is checked before anything happens: the names must be the installer's own
// program names (Updater, rename) and nothing else, and the folder is not
// given but found by the helper itself from the scope, as the installer
// finds it.
#ifndef ORVA_TOOLS_RENAME_REMOVE_REQUEST_H_
#define ORVA_TOOLS_RENAME_REMOVE_REQUEST_H_

#include <vector>

#include "framework/install_scope.h"
#include "framework/sstring.h"

namespace rename_tool {

struct SRemoveRequest {
  unsigned long process = 0;
  SInstallScope scope = SInstallScope::kThisUser;
  std::vector<SString> names;
};

// Whether `argument` is meant as a removal request (starts "/remove|").
bool IsRemoveRequest(const SString& argument);

// Splits and checks `argument`. False with a one-line `error` when a part
// is missing or not acceptable.
bool ParseRemoveRequest(const SString& argument, SRemoveRequest* request, SString* error);

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_REMOVE_REQUEST_H_
