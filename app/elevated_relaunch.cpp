#include "app/elevated_relaunch.h"

#include <cstdlib>

#include "app/self_update.h"
#include "framework/elevation.h"
#include "framework/install_scope.h"
#include "framework/stream.h"

namespace {

bool NeedsAdministratorForced() {
  const char* forced = std::getenv(kNeedsAdministratorVariable);
  return forced != nullptr && forced[0] == '1' && forced[1] == '\0';
}

}  // namespace

bool LocationNeedsAdministrator(const SFileSpec& location, bool writable) {
  if (CurrentRunOptions().elevated) return false;
  // The seam stands for a standard user in front of a machine's folder,
  // also where the test itself runs with rights (Wine's first user).
  if (NeedsAdministratorForced()) return true;
  if (ProcessHasAdministratorRights()) return false;
  return !writable && location.IsValid() && ElevationAvailable();
}

SRunOptions ElevatedRunOptions(const SRunOptions& current, const SRunState& state) {
  SRunOptions options = current;
  options.elevated = true;
  options.scopeGiven = true;
  options.scope = SInstallScope::kAllUsers;
  options.location = state.installLocation.GetPath();
  options.components.clear();
  for (const SOfferedFileset& offered : state.filesets) {
    if (offered.selected && offered.fileset != nullptr) {
      options.components.push_back(offered.fileset->code);
    }
  }
  if (options.mode == SRunMode::kInteractive) options.mode = SRunMode::kPassive;
  // The new copy opens the product's description again, as this one did.
  options.document = state.descriptionFile.IsValid() ? state.descriptionFile.GetPath() : SString();
  return options;
}

bool RelaunchAsAdministrator(const SRunState& state, bool* declined) {
  if (declined != nullptr) *declined = false;
  const SRunOptions options = ElevatedRunOptions(CurrentRunOptions(), state);
  if (options.document.IsEmpty()) return false;
  // The copy started as administrator trusts only a list that is this
  // user's own (IsTrustedHandOffFile).
  SFileSpec list;
  SFileStream stream;
  if (!CreateHandOffListFile(&list, &stream)) return false;
  stream.WriteText(RunOptionsElement(options));
  const bool written = stream.Close() && !stream.Failed();
  list.Refresh();
  const SFileSpec program = SSelfUpdate::RunningProgram();
  if (written && program.IsValid() && StartElevated(program.GetPath(), list.GetPath(), declined)) {
    return true;
  }
  list.Delete(false);
  return false;
}
