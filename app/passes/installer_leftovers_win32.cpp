#include <windows.h>

#include <string>
#include <vector>

#include "app/passes/installer_leftovers.h"
#include "framework/file_spec.h"
#include "framework/install_scope.h"
#include "framework/program_starter.h"
#include "framework/ui/application.h"
#include "framework/wide_text_win32.h"
#include "string_ids.h"

namespace {

// Set once the helper has taken the work on: later calls in the same run
// (the end of the run after the uninstall) leave it to the helper.
// Process-wide, as the helper waits for this process to end.
bool g_handedToHelper = false;

// Copies the rename helper (the one among `paths`, else the one beside the
// running program) to the temporary folder under a fresh name, so that it
// runs from outside the folders it is to empty. The copy's path, or empty.
SString CopyHelperToTemporary(const std::vector<SString>& paths) {
  SFileSpec source;
  for (const SString& path : paths) {
    SFileSpec file(path);
    if (file.IsValid() && file.GetName() == SString(kStrRenameProgram)) source = file;
  }
  if (!source.IsValid() || !source.Exists() || source.IsFolder()) {
    source = SFileSpec(CurrentExecutablePath());
    if (!source.ToParent() || !source.Child(SString(kStrRenameProgram)) || !source.Exists() ||
        source.IsFolder()) {
      return SString();
    }
  }
  SFileSpec temporary;
  SString fresh;
  if (!temporary.GetSpecialFolder(SFileSpec::kTemporaryFolder) ||
      !temporary.MakeUniqueName(&fresh, ".exe") || !source.CopyTo(temporary, fresh)) {
    return SString();
  }
  return temporary.GetPath() + fresh;
}

// Starts the helper copy `program` with `argument` and no window at all: a
// console program started the usual way gets a console window, which takes
// the focus from the installer's last page.
bool StartHelperWithoutWindow(const SString& program, const SString& argument) {
  const SString commandLine =
      QuoteCommandLineArgument(program) + " " + QuoteCommandLineArgument(argument);
  std::wstring text = Wide(commandLine);  // the call may write into it
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(WidePath(program).c_str(), text.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void DeleteFileIfThere(const SString& path) {
  SFileSpec file(path);
  if (file.IsValid() && file.Exists() && !file.IsFolder()) file.Delete(false);
}

}  // namespace

bool DeleteInstallerPrograms(const std::vector<SString>& paths) {
  if (g_handedToHelper) return true;
  // The copy is made first: the helper in the sandbox folder goes below.
  const SString helper = CopyHelperToTemporary(paths);
  bool removed = true;
  std::vector<SString> left;
  std::vector<SString> names;
  for (const SString& path : paths) {
    SFileSpec file(path);
    if (!file.IsValid() || (file.Exists() && file.IsFolder())) {
      removed = false;
    } else if (file.Exists() && !file.Delete(false)) {
      // The running program: its file is in use until it has ended.
      left.push_back(path);
      names.push_back(file.GetName());
    }
  }
  if (left.empty()) {
    if (!helper.IsEmpty()) DeleteFileIfThere(helper);
    return removed;
  }
  const SString request = RemoveRequestText(GetCurrentProcessId(), CurrentInstallScope(), names);
  if (!helper.IsEmpty() && StartHelperWithoutWindow(helper, request)) {
    g_handedToHelper = true;
    // The copy cannot delete itself while it runs; the system deletes it
    // at its next start where it lets this user ask for that.
    MoveFileExW(WidePath(helper).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return removed;
  }
  if (!helper.IsEmpty()) DeleteFileIfThere(helper);
  // No helper: the system deletes the files at its next start, where it
  // lets this user ask for that (it takes administrator rights).
  for (const SString& path : left) {
    removed = MoveFileExW(WidePath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0 &&
              removed;
  }
  return removed;
}
