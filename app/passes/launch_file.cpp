#include "app/passes/launch_file.h"

#include "framework/file_system.h"
#include "framework/program_starter.h"
#include "framework/run_log.h"
#include "framework/stream.h"
#include "packlist/pack_entry.h"
#include "string_ids.h"

SString LaunchFileName(const SString& productCode) {
  return SString("tollan_") + productCode + ".lch";
}

// The temporary folder is shared with other users on POSIX: a name there may
// already be taken by a link pointing elsewhere. So the bytes go into a new
// private file (created exclusively, links not followed) that then takes the
// launch file's place in one rename, which replaces a link itself rather
// than what it points at, and fails on another user's file.
bool WriteLaunchFile(const SString& productCode, SDateTime now, bool updated) {
  if (productCode.IsEmpty() || !IsSafeEntryName(LaunchFileName(productCode))) return false;
  SFileSpec folder;
  if (!folder.GetSpecialFolder(SFileSpec::kTemporaryFolder) || !folder.IsFolder()) return false;
  SString scratchName;
  if (!folder.MakeUniqueName(&scratchName, ".tmp")) return false;
  SFileSpec launchFile = folder;
  SFileSpec scratch = folder;
  if (!launchFile.Child(LaunchFileName(productCode)) || !scratch.Child(scratchName)) return false;

  SFileStream stream;
  // Exclusive: a name someone else took in between is neither written nor
  // deleted.
  const bool opened = stream.Open(scratch.GetPath(), SFileStream::kCreatePrivate);
  stream.SetByteOrder(SStream::kBigEndian);
  stream.WriteU32(now);
  stream.WriteU8(updated ? 1 : 0);
  stream.WriteU8(0);  // two empty texts
  stream.WriteU8(0);
  const bool closed = opened && stream.Close();
  bool ok = closed && !stream.Failed() &&
            file_system::SystemCalls().replaceWithNewFile(scratch.GetPath().c_str(),
                                                          launchFile.GetPath().c_str());
  if (!ok) {
    // No partial or stale launch file may tell the product it was started.
    if (opened) {
      scratch.Refresh();
      scratch.Delete(false);
    }
    launchFile.Refresh();
    if (!launchFile.IsFolder()) launchFile.Delete(false);
  }
  return ok;
}

SResult StartProduct(const SRunState& state, const SFileSpec& program, bool updated,
                     SPassHost& host) {
  const SString& name = state.product.installName;
  // The launch file only tells the product how it was started. Its name in
  // the shared temporary folder can be taken by another user, which must
  // not keep the user's product from starting: the failure is logged and
  // the product starts without it.
  if (!WriteLaunchFile(state.product.code, CurrentDateTime(), updated)) {
    RunLog(SString::Substitute(SString(kStrLogLaunchFileNotWritten),
                               LaunchFileName(state.product.code), name));
  }
  host.ShowStatus(SString::Substitute(SString(kStrStarting), name));
  if (program.Exists() && StartProgram(program.GetPath(), SString())) return SResult();
  const SString failed = SString::Substitute(SString(kStrFailedToStart), name);
  host.ShowStatus(failed, true);
  return SResult::Failure(failed);
}
