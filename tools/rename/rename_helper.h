// The rename helper's work: finishing a self-update for an installer that
// could not rename itself.
//
// The installer writes a hand-off list, starts this helper with
// "OLD|NEW|HANDOFF" (rename_request.h) and quits. The helper lives in the
// sandbox folder beside the installer, and OLD and NEW are names in that
// folder. It
//   1. waits (retrying for a while) until OLD can be renamed to NEW - the
//      installer may still be quitting - and renames it;
//   2. copies NEW back to OLD: the hand-off list's "self_update" element
//      names OLD's full path, and the next run takes that file as the copy
//      to replace only when it exists (a missing one would leave the new
//      run without a target, and it would install the new installer as a
//      plain file while the old one runs on); the run then installs the new
//      installer over that copy, restarts into it, and the new copy deletes
//      NEW ("cleanup");
//   3. starts the installer at NEW's path on the hand-off list.
// A failed copy puts NEW back under OLD, so nothing is half done.
// An argument starting "/remove|" is the other request: removing the
// installer's copies once it has ended (remove_helper.h).
#ifndef ORVA_TOOLS_RENAME_RENAME_HELPER_H_
#define ORVA_TOOLS_RENAME_RENAME_HELPER_H_

#include "framework/file_spec.h"
#include "framework/sstring.h"

namespace rename_tool {

struct SRenameTiming {
  int waitMilliseconds = 30000;  // how long the rename is retried
  int retryMilliseconds = 250;   // the pause between tries
};

// Does the work for `argument` in `folder` (the helper's own folder). Exit
// status: 0 when the installer was started; otherwise non-zero, with a
// one-line `error`.
int RunRenameHelper(const SString& argument, const SFileSpec& folder, const SRenameTiming& timing,
                    SString* error);

// The entry point's work: checks the arguments, works in the folder of the
// running executable and prints a failure as one line on standard error.
int Main(int argc, char** argv);

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_RENAME_HELPER_H_
