#include "app/passes/elevated_relaunch.h"

#include <cstdlib>

#include "app/passes/self_update.h"
#include "framework/elevation.h"
#include "framework/install_scope.h"
#include "framework/run_log.h"
#include "framework/stream.h"
#include "framework/text_encoding.h"
#include "install/signature.h"
#include "string_ids.h"

namespace {


// Creates the hand-off list holding `text`, named after its SHA-256, new
// and private in the hand-off folder.
bool WriteHashNamedHandOffList(const std::string& text, SFileSpec* list) {
  if (!list->GetSpecialFolder(SFileSpec::kHandOffFolder)) return false;
  const SString name = TextSha256(text) + ".pkl";
  SFileSpec stale = *list;
  // One left by an earlier offer with the same choices (its copy never
  // started) goes first: the new file must be made, never opened.
  if (stale.Child(name) && stale.Exists() && !stale.Delete(false)) return false;
  if (!list->Child(name)) return false;
  SFileStream stream;
  if (!stream.Open(list->GetPath(), SFileStream::kCreatePrivate)) return false;
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  const bool written = stream.Close() && !stream.Failed();
  list->Refresh();
  if (!written) list->Delete(false);
  return written;
}

bool NeedsAdministratorForced() {
#if ORVA_TEST_HOOKS
  const char* forced = std::getenv(kNeedsAdministratorVariable);
  return forced != nullptr && forced[0] == '1' && forced[1] == '\0';
#else
  return false;
#endif
}

}  // namespace

bool LocationNeedsAdministrator(const SRunOptions& options, const SFileSpec& location,
                                bool writable) {
  if (options.elevated) return false;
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
  SRunOptions options = ElevatedRunOptions(state.options, state);
  if (options.document.IsEmpty()) return false;
  // The description as this run read it: the new copy refuses any other.
  if (state.seenDocumentSha256.IsEmpty() ||
      !SFileSpec(state.seenDocumentPath).Equals(SFileSpec(options.document))) {
    return false;
  }
  options.documentSha256 = state.seenDocumentSha256;
  // The copy started as administrator trusts only a list that is this
  // user's own (IsTrustedHandOffFile) and still hashes to its name.
  const SString element = RunOptionsElement(options);
  // The paths it names are UTF-8, and the list says so.
  std::string text(kUtf8ByteOrderMark);
  text.append(element.c_str(), static_cast<size_t>(element.GetLength()));
  SFileSpec list;
  if (!WriteHashNamedHandOffList(text, &list)) {
    return false;
  }
  const SFileSpec program = SSelfUpdate::RunningProgram();
  if (program.IsValid() && StartElevated(program.GetPath(), list.GetPath(), declined)) {
    return true;
  }
  list.Delete(false);
  return false;
}

bool AcceptDocumentText(SRunState& state, const SFileSpec& file, const std::string& text) {
  const SRunOptions& options = state.options;
  if (!HandOffTextMatchesName(file, text)) {
    RunLogError(SString::Substitute(SString(kStrLogHandOffChanged), file.GetPath()));
    return false;
  }
  const SString sha256 = TextSha256(text);
  if (options.elevated && !options.document.IsEmpty() &&
      SFileSpec(options.document).Equals(file) &&
      (options.documentSha256.IsEmpty() || sha256.CompareNoCase(options.documentSha256) != 0)) {
    RunLogError(SString::Substitute(SString(kStrLogDocumentChanged), file.GetPath()));
    return false;
  }
  state.seenDocumentPath = file.GetPath();
  state.seenDocumentSha256 = sha256;
  return true;
}
