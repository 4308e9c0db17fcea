#include "app/passes/self_update.h"

#include "app/state/options.h"
#include <cstdlib>
#include <string>

#include "app/trust/release_check.h"
#include "framework/ui/application.h"
#include "framework/program_starter.h"
#include "framework/stream.h"
#include "framework/temporary_files.h"
#include "framework/text_encoding.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_list_writer.h"
#include "packlist/version.h"
#include "string_ids.h"

namespace {

SString ToSString(const std::string& text) {
  return SString(text.data(), static_cast<int>(text.size()));
}

// Counter names have eight digits: 10^8 of them.
constexpr int kCounterNames = 100000000;

}  // namespace

SString SelfUpdatePrefix(const SString& programPath) {
  std::string text("<self_update");
  AppendValuedAttribute(&text, "path", programPath);
  text.push_back('>');
  return ToSString(text);
}

SString CleanupPrefix(const SString& leafName) {
  std::string text("<cleanup");
  AppendValuedAttribute(&text, "name", leafName);
  text.append(">\r\n");
  return ToSString(text);
}

bool CreateHandOffListFile(SFileSpec* list, SFileStream* stream) {
  SString name;
  if (!list->GetSpecialFolder(SFileSpec::kHandOffFolder) || !list->MakeUniqueName(&name, ".pkl") ||
      !list->Child(name)) {
    return false;
  }
  // Created new and private: a list the next run acts on must be this
  // user's own (IsTrustedHandOffFile), never one someone else placed.
  return stream->Open(list->GetPath(), SFileStream::kCreatePrivate);
}

bool WriteHandOffList(const SRunState& state, const SString& prefix, SFileSpec* written) {
  SFileSpec list;
  SFileStream stream;
  if (!CreateHandOffListFile(&list, &stream)) return false;
  // Names and paths are UTF-8, and the list says so.
  stream.Write(kUtf8ByteOrderMark.data(), static_cast<int64_t>(kUtf8ByteOrderMark.size()));
  // A quiet or passive run goes on as one in the copy that reads the list.
  stream.WriteText(RunOptionsElement(state.options));
  stream.WriteText(prefix);
  std::string line("<product");
  AppendValuedAttribute(&line, "code", state.product.code);
  AppendValuedAttribute(&line, "name", state.product.name);
  line += state.product.localizedNames.c_str();
  // The next copy shows and records the product under the same install
  // name, which a signed product's manifest states (the reader takes the
  // name when there is none).
  if (!state.product.installName.IsEmpty() && state.product.installName != state.product.name) {
    AppendValuedAttribute(&line, "install_name", state.product.installName);
  }
  AppendValuedAttribute(&line, "version", VersionToText(state.product.version));
  if (!state.product.publisher.IsEmpty()) AppendValuedAttribute(&line, "publisher", state.product.publisher);
  // The key this run verified against: the next copy requires it too, also
  // before the product's first install has recorded it.
  if (!state.publisherKey.IsEmpty()) AppendValuedAttribute(&line, "pubkey", state.publisherKey);
  // The release root this run accepted, likewise: the next copy is held to
  // the publisher's metadata also before the first install has pinned it.
  if (state.release) {
    AppendValuedAttribute(&line, "rootversion",
                          SString(std::to_string(state.release->rootVersion).c_str()));
    AppendValuedAttribute(&line, "rootsha256", Sha256Hex(state.release->pin.rootText));
  } else if (state.product.rootVersion > 0) {
    AppendValuedAttribute(&line, "rootversion",
                          SString(std::to_string(state.product.rootVersion).c_str()));
    AppendValuedAttribute(&line, "rootsha256", state.product.rootSha256);
  }
  line.append(">\r\n");
  stream.Write(line.data(), static_cast<int64_t>(line.size()));
  for (const SOfferedFileset& offered : state.filesets) {
    if (!offered.fileset) continue;
    // An install goes on with what the user chose, and nothing else.
    if (state.mode == kModeInstall && !offered.selected) continue;
    // What may be left out (and under which group) stays so in the next
    // copy's records; a component chosen in an install is marked "default"
    // so that the next copy installs it although it was never installed.
    std::string attributes;
    if (offered.optional) {
      attributes.append(" optional");
      if (state.mode == kModeInstall && offered.selected) attributes.append(" default");
    }
    if (!offered.group.IsEmpty()) AppendValuedAttribute(&attributes, "grp", offered.group);
    attributes += offered.localizedNames.c_str();
    AppendValuedAttribute(&attributes, "filesrc", offered.source);
    WriteFileSet(*offered.fileset, &stream, ToSString(attributes), false);
  }
  stream.WriteText("</product>\r\n");
  const bool ok = stream.Close() && !stream.Failed();
  list.Refresh();
  if (!ok) {
    list.Delete(false);
    return false;
  }
  if (written != nullptr) *written = list;
  return true;
}

namespace {

// Copies `source` into `folder` as `leaf` when nothing stands there: whole
// under a unique name first, then renamed, so that no half copy ever bears
// the name a command starts. True when `leaf` exists in `folder` afterwards.
bool CopyInPlaceOnce(const SFileSpec& source, const SFileSpec& folder, const SString& leaf) {
  SFileSpec target = folder;
  if (!target.Child(leaf)) return false;
  if (target.Exists()) return true;
  SString fresh;
  // The half copy a crash leaves is noted, so that the next start removes it.
  if (!source.Exists() || source.IsFolder() || !folder.MakeUniqueName(&fresh, ".tmp") ||
      !NoteTemporaryFile(folder.GetPath() + fresh) || !source.CopyTo(folder, fresh)) {
    return false;
  }
  SFileSpec copy = folder;
  if (copy.Child(fresh) && copy.Rename(leaf)) return true;
  if (copy.IsValid()) copy.Delete(false);
  return false;
}

}  // namespace

bool PlaceInstallerInSandbox(const SFileSpec& program) {
  SFileSpec sandbox;
  if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder) || !sandbox.IsFolder()) return false;
  SFileSpec installed = sandbox;
  if (!installed.Child(SString(kStrUpdaterProgram))) return false;
  if (installed.Exists()) return true;
  // The helper goes first: once the installer stands there, the copy counts
  // as placed.
  SFileSpec helper = program;
  if (helper.ToParent() && helper.Child(SString(kStrRenameProgram)) && helper.Exists()) {
    CopyInPlaceOnce(helper, sandbox, SString(kStrRenameProgram));
  }
  return CopyInPlaceOnce(program, sandbox, SString(kStrUpdaterProgram));
}

SString ExtensionOf(const SString& leafName) {
  const int dot = leafName.ReverseFind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot <= 0) return SString();
  return leafName.Mid(dot);
}

bool FirstFreeCounterName(const SFileSpec& folder, const SString& extension, SString* leafName) {
  if (!folder.IsValid() || !folder.Exists() || !folder.IsFolder()) return false;
  for (int number = 0; number < kCounterNames; ++number) {
    SString candidate;
    candidate.Format("%08d", number);
    candidate += extension;
    SFileSpec probe(folder.GetPath() + candidate);
    if (!probe.IsValid()) return false;
    if (!probe.Exists()) {
      *leafName = candidate;
      return true;
    }
  }
  return false;
}

SSelfUpdate::SSelfUpdate(const SFileSpec& program) : m_program(program) {}

SFileSpec SSelfUpdate::RunningProgram() { return SFileSpec(CurrentExecutablePath()); }

bool SSelfUpdate::RenameRunningProgram() {
  if (IsRenamed()) return true;
  if (!m_program.Exists() || m_program.IsFolder()) return false;
  SFileSpec folder = m_program;
  SString leaf;
  if (!folder.ToParent() ||
      !FirstFreeCounterName(folder, ExtensionOf(m_program.GetName()), &leaf)) {
    return false;
  }
  // The one seam of the self-update: lets tests and the end-to-end scripts
  // take the path a system that refuses the rename takes.
#if ORVA_TEST_HOOKS
  const char* deny = std::getenv(kDenySelfRenameVariable);
  if (deny != nullptr && SString(deny) == "1") return false;
#endif
  SFileSpec moved = m_program;
  if (!moved.Rename(leaf)) return false;
  m_renamed = moved;
  return true;
}

bool SSelfUpdate::PutRunningProgramBack() {
  if (!IsRenamed()) return true;
  SFileSpec original(m_program.GetPath());
  if (!original.IsValid()) return false;
  // Whatever stands there now is a new copy the failed pass left behind.
  if (original.Exists() && (original.IsFolder() || !original.Delete(false))) return false;
  SFileSpec renamed(m_renamed.GetPath());
  if (!renamed.Rename(m_program.GetName())) return false;
  m_renamed.Clear();
  return true;
}

bool SSelfUpdate::HandOffToRenameHelper(const SRunState& state, SPassHost& host) {
  if (!m_program.Exists() || m_program.IsFolder()) return false;
  SFileSpec sandbox;
  if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder)) return false;
  SFileSpec folder = m_program;
  if (!folder.ToParent() || !folder.Equals(sandbox)) return false;
  SFileSpec helper = sandbox;
  if (!helper.Child(SString(kStrRenameProgram)) || !helper.Exists() || helper.IsFolder()) {
    return false;
  }
  // "|" separates the helper's three parts; a leaf name cannot hold one on
  // Windows, and the helper refuses anything else that is no counter name.
  const SString& oldLeaf = m_program.GetName();
  SString newLeaf;
  if (oldLeaf.Find('|') >= 0 || !FirstFreeCounterName(folder, ExtensionOf(oldLeaf), &newLeaf)) {
    return false;
  }
  SFileSpec list;
  if (!WriteHandOffList(state, SelfUpdatePrefix(m_program.GetPath()), &list)) return false;
  const SString argument = oldLeaf + "|" + newLeaf + "|" + list.GetPath();
  if (!StartProgram(helper.GetPath(), argument)) {
    list.Delete(false);
    return false;
  }
  host.Quit();
  return true;
}

bool SSelfUpdate::RestartWithHandOff(const SRunState& state, const SString& prefix,
                                     SPassHost& host) {
  SFileSpec installer = m_program;
  if (!installer.ToParent() || !installer.Child(SString(kStrUpdaterProgram)) ||
      !installer.Exists() || installer.IsFolder()) {
    return false;
  }
  SFileSpec list;
  if (!WriteHandOffList(state, prefix, &list)) return false;
  if (!StartProgram(installer.GetPath(), list.GetPath())) {
    list.Delete(false);
    return false;
  }
  host.Quit();
  return true;
}

bool SSelfUpdate::FinishPass(const SRunState& state, bool passSucceeded, SPassHost& host) {
  if (IsRenamed()) {
    if (passSucceeded) return RestartWithHandOff(state, CleanupPrefix(m_renamed.GetName()), host);
    // The pass has failed already; putting the program back is all that
    // is left to try.
    PutRunningProgramBack();
    return true;
  }
  const SFileSpec& target = state.selfUpdateTarget;
  if (passSucceeded && target.IsValid() && target.Exists()) {
    return RestartWithHandOff(state, CleanupPrefix(m_program.GetName()), host);
  }
  return true;
}
