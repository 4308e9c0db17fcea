#include "tools/rename/remove_helper.h"

#include "app/passes/sandbox_folder.h"
#include "framework/file_spec.h"
#include "framework/platform.h"
#include "registry/installed_registry.h"
#include "string_ids.h"
#include "tools/rename/process_wait.h"
#include "tools/rename/remove_request.h"
#include "tools/rename/retry_clock.h"

namespace rename_tool {

namespace {

// Deletes `file`, retrying while the system may still hold the ended
// installer's image. A missing file counts as deleted; anything but a plain
// file stays.
bool DeleteWhenFree(SFileSpec file, const SRenameTiming& timing, SString* error) {
  const uint32_t start = RetryClockMilliseconds();
  while (true) {
    if (file.IsLink() || (file.Exists() && file.IsFolder())) {
      *error = SString::Substitute(SString(kStrRemoveNotAFile), file.GetPath());
      return false;
    }
    if (!file.Exists() || file.Delete(false)) return true;
    if (RetryTimeIsUp(start, timing.waitMilliseconds)) {
      *error = SString::Substitute(SString(kStrRemoveFailed), file.GetPath());
      return false;
    }
    PauseBeforeRetry(timing.retryMilliseconds);
  }
}

}  // namespace

int RunRemoveHelper(const SString& argument, const SRenameTiming& timing, SString* error) {
  SRemoveRequest request;
  if (!ParseRemoveRequest(argument, &request, error)) return 2;
  WaitForProcessEnd(request.process, timing.retryMilliseconds);

  // The folder comes from the scope, as the installer finds it, never from
  // the request: no text can point the helper anywhere else.
  SetInstallScope(request.scope);
  SString sandbox;
  if (!ScopeSandboxPath(request.scope, &sandbox)) {
    *error = SString(kStrRemoveNoSandbox);
    return 1;
  }
  SFileSpec folder(sandbox);
  if (!folder.IsValid() || folder.IsLink() || (folder.Exists() && !folder.IsFolder())) {
    *error = SString(kStrRemoveNoSandbox);
    return 1;
  }
  if (!folder.Exists()) return 0;
  // A product installed since the request was made needs the installer; a
  // registry that records none goes with the rest.
  if (!DeleteRegistryIfEmpty()) {
    *error = SString(kStrRemoveProductsRemain);
    return 1;
  }
  bool removed = true;
  const SString separator(&kPathSeparator, 1);
  for (const SString& name : request.names) {
    SString failure;
    if (!DeleteWhenFree(SFileSpec(sandbox + separator + name), timing, &failure)) {
      if (removed) *error = failure;
      removed = false;
    }
  }
  RemoveInstallerFoldersIfEmpty(sandbox);
  return removed ? 0 : 1;
}

}  // namespace rename_tool
