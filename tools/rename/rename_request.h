// The rename helper's one argument: "OLD|NEW|HANDOFF".
//
// OLD is the leaf name of the installer waiting to be replaced and NEW the
// leaf name the installer chose for it: eight decimal digits followed by
// OLD's extension (00000000.exe for Updater.exe). HANDOFF is the full path
// of the hand-off list the renamed installer is started on. The helper acts
// on files in its own folder and starts a program, so every part is checked
// before anything happens: the two names must be plain leaf names of that
// form, and the list must be one of this user's own hand-off lists
// (IsTrustedHandOffFile), never a file someone else could have placed.
#ifndef ORVA_TOOLS_RENAME_RENAME_REQUEST_H_
#define ORVA_TOOLS_RENAME_RENAME_REQUEST_H_

#include "framework/file_spec.h"
#include "framework/sstring.h"

namespace rename_tool {

struct SRenameRequest {
  SString oldName;
  SString newName;
  SFileSpec handOffList;
};

// Splits and checks `argument`. The first two "|" separate the parts (a
// leaf name holds none; the list's path may). False with a one-line
// `error` when a part is missing or not acceptable.
bool ParseRenameRequest(const SString& argument, SRenameRequest* request, SString* error);

// Whether `newName` is eight decimal digits followed by the extension of
// `oldName` (its last "." and what follows, when the dot is not first).
bool IsCounterNameFor(const SString& oldName, const SString& newName);

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_RENAME_REQUEST_H_
