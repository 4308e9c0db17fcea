#include "tools/rename/rename_helper.h"

#include <cstdio>

#include "framework/ui/application.h"
#include "framework/program_starter.h"
#include "tools/rename/argument_text.h"
#include "tools/rename/own_console.h"
#include "tools/rename/remove_helper.h"
#include "tools/rename/remove_request.h"
#include "tools/rename/rename_request.h"
#include "tools/rename/retry_clock.h"

namespace rename_tool {

namespace {

// Renames OLD to NEW in `folder`, retrying while the installer that asked for
// it may still hold its file. False at once when OLD is missing or NEW taken:
// waiting would not change that.
bool RenameWhenFree(const SFileSpec& folder, const SRenameRequest& request,
                    const SRenameTiming& timing, SString* error) {
  const uint32_t start = RetryClockMilliseconds();
  while (true) {
    SFileSpec oldFile = folder;
    SFileSpec newFile = folder;
    if (!oldFile.Child(request.oldName) || !oldFile.Exists() || oldFile.IsFolder()) {
      *error = SString("no file ") + request.oldName + " to rename";
      return false;
    }
    if (!newFile.Child(request.newName) || newFile.Exists()) {
      *error = SString("the name ") + request.newName + " is taken";
      return false;
    }
    if (oldFile.Rename(request.newName)) return true;
    if (RetryTimeIsUp(start, timing.waitMilliseconds)) {
      *error = SString("could not rename ") + request.oldName + " to " + request.newName;
      return false;
    }
    PauseBeforeRetry(timing.retryMilliseconds);
  }
}

}  // namespace

int RunRenameHelper(const SString& argument, const SFileSpec& folder, const SRenameTiming& timing,
                    SString* error) {
  SRenameRequest request;
  if (!ParseRenameRequest(argument, &request, error)) return 2;
  if (!folder.IsValid() || !folder.Exists() || !folder.IsFolder()) {
    *error = "the helper's folder cannot be found";
    return 1;
  }
  if (!RenameWhenFree(folder, request, timing, error)) return 1;

  SFileSpec renamed = folder;
  renamed.Child(request.newName);
  if (!renamed.CopyTo(folder, request.oldName)) {
    // Undo the rename: the installer is left as it was found.
    SFileSpec partial = folder;
    if (partial.Child(request.oldName) && partial.Exists()) partial.Delete(false);
    renamed.Rename(request.oldName);
    *error = SString("could not copy ") + request.newName + " back to " + request.oldName;
    return 1;
  }
  if (!StartProgram(renamed.GetPath(), request.handOffList.GetPath())) {
    *error = SString("could not start ") + renamed.GetPath();
    return 1;
  }
  return 0;
}

int Main(int argc, char** argv) {
  // Started by the installer, the helper should show no window of its own.
  ReleaseOwnConsole();
  SString error;
  int status = 2;
  const SString argument = ArgumentText(argc, argv, 1);
  if (argc != 2) {
    error = "expected one argument OLD|NEW|HANDOFF";
  } else if (IsRemoveRequest(argument)) {
    status = RunRemoveHelper(argument, SRenameTiming(), &error);
  } else {
    SFileSpec folder(CurrentExecutablePath());
    if (!folder.ToParent()) {
      error = "the helper's folder cannot be found";
      status = 1;
    } else {
      status = RunRenameHelper(argument, folder, SRenameTiming(), &error);
    }
  }
  // fputs, not fprintf: the C runtime's formatted printing would bring its
  // whole number formatting into the Windows program for one line of text.
  if (status != 0) std::fputs((SString("rename: ") + error + "\n").c_str(), stderr);
  return status;
}

}  // namespace rename_tool
