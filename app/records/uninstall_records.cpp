#include "app/records/uninstall_records.h"

#include <map>
#include <memory>
#include <string>

#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "framework/system_registry.h"
#include "framework/temporary_files.h"
#include "framework/text_encoding.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_list_writer.h"
#include "packlist/pack_walk.h"
#include "packlist/version.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

namespace {

constexpr const char* kUninstallFolderName = "Uninstall";
constexpr const char* kListSuffix = ".pkl";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kFileSetClose = "\t</fileset>\r\n";
// Registry key names are at most this long.
constexpr int kMaxKeyNameLength = 255;

// The root that holds the uninstall entries of this run's install scope.
SRegistryRoot EntryRoot() { return UninstallEntryRoot(CurrentInstallScope()); }

// A name that can be one registry key below the Uninstall key: a "\" would
// reach into other keys, and an empty name would name the Uninstall key
// itself (deleting it would delete every program's entry).
bool IsSafeKeyName(const SString& name) {
  if (name.IsEmpty() || name.GetLength() > kMaxKeyNameLength) return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  }
  return true;
}

// Makes `spec` (an existing folder) its child `name`, resolved but not
// created. False when that fails or the child is a link: writing through
// it would reach elsewhere.
bool ChildThatIsNoLink(SFileSpec* spec, const char* name) {
  if (!spec->Child(name)) return false;
  return !(spec->Exists() && spec->IsLink());
}

void AppendVersion(std::string* line, SVersion version) {
  line->append(" version=\"");
  line->append(VersionToText(version).c_str());
  line->push_back('"');
}

// The mark that declares the text UTF-8, "<uninstall>" and the product line.
std::string IndexHead(const SProductIdentity& product) {
  std::string text(kUtf8ByteOrderMark);
  text += "<uninstall>";
  text += kCrLf;
  text += "<product";
  AppendValuedAttribute(&text, "code", product.code);
  AppendValuedAttribute(&text, "name", product.name);
  text += product.localizedNames.c_str();
  AppendVersion(&text, product.version);
  if (!product.publisher.IsEmpty()) AppendValuedAttribute(&text, "publisher", product.publisher);
  text += ">";
  text += kCrLf;
  return text;
}

// One fileset's line of the index, without its line end.
std::string FileSetLine(const SFileSet& fileset, bool optional, const SString& group,
                        const SString& localizedNames) {
  std::string line = "\t<fileset";
  AppendValuedAttribute(&line, "code", fileset.code);
  AppendValuedAttribute(&line, "filesrc", fileset.code + kListSuffix);
  line.append(" name=\"");
  AppendListName(&line, fileset.name.c_str(), fileset.name.GetLength());
  line.push_back('"');
  line += localizedNames.c_str();
  AppendVersion(&line, fileset.version);
  if (fileset.uninstall != 0) line.append(" uninstall");
  if (optional) line.append(" optional");
  if (!group.IsEmpty()) AppendValuedAttribute(&line, "grp", group);
  line.push_back('>');
  return line;
}

void AppendFileSetEntry(std::string* text, const std::string& line) {
  *text += line;
  *text += kCrLf;
  *text += kFileSetClose;
}

// A fileset line remembered from an earlier index.
struct SIndexLine {
  SString code;  // as the line names it, decoded
  std::string line;
};
using SIndexLines = std::map<SString, SIndexLine, SNoCaseLess>;

// The fileset lines of the index text, by code (without regard to case; a
// later line of a code replaces an earlier one). Lines without a code are
// dropped: they name no list.
SIndexLines ReadIndexLines(const std::string& text) {
  SIndexLines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 8, "<fileset") != 0) continue;
    const size_t value = line.find("code=\"", first);
    if (value == std::string::npos) continue;
    const size_t from = value + 6;
    const size_t quote = line.find('"', from);
    if (quote == std::string::npos) continue;
    SIndexLine entry;
    entry.code = DecodeValue(std::string_view(line).substr(from, quote - from));
    if (entry.code.IsEmpty()) continue;
    entry.line = std::move(line);
    lines[entry.code] = std::move(entry);
  }
  return lines;
}

// Replaces the file `leaf` in `folder` with `text` in one step: a new file
// of a unique name is written beside it and synced, then renamed over the
// old one. The new file is never one that stood there before (a link to
// elsewhere is not opened). On failure the old file stays as it was.
bool ReplaceFileContents(const SFileSpec& folder, const SString& leaf, const std::string& text) {
  SFileStream out;
  SString fresh;
  bool opened = false;
  for (int tries = 0; tries < 100 && !opened; ++tries) {
    SString name;
    if (!folder.MakeUniqueName(&name, ".tmp")) return false;
    fresh = folder.GetPath() + name;
    if (!NoteTemporaryFile(fresh)) return false;
    opened = out.Open(fresh, SFileStream::kCreateNew);
    // Only a name that was taken meanwhile is worth another try.
    if (!opened && !SFileSpec(fresh).Exists()) return false;
  }
  if (!opened) return false;
  bool ok = out.Write(text.data(), static_cast<int64_t>(text.size())) && out.Sync();
  if (!out.Close()) ok = false;
  const SString target = folder.GetPath() + leaf;
  if (ok) ok = file_system::SystemCalls().replaceWithNewFile(fresh, target);
  if (!ok) file_system::SystemCalls().deleteFile(fresh);
  return ok;
}

std::string FileSetText(const SFileSet& fileset, bool optional) {
  SMemoryStream stream;
  // The installer's own lists declare UTF-8, as every list it writes does.
  stream.Write(kUtf8ByteOrderMark.data(), static_cast<int64_t>(kUtf8ByteOrderMark.size()));
  WriteFileSet(fileset, &stream, optional ? SString(" optional") : SString(), true);
  return stream.Failed() ? std::string() : stream.TakeData();
}

// The index at `path` as UTF-8 (DecodeListText): lines of an index written
// before indexes declared UTF-8 keep their meaning when they are copied into
// the new one, which declares it.
bool ReadIndexText(const SString& path, std::string* text) {
  std::string bytes;
  return ReadFileToString(path, &bytes) && DecodeListText(bytes, text);
}

// The index text after installing `fileset`: the other filesets' lines as
// they were, in code order, then this fileset's new line. False when an
// index exists but cannot be read: replacing it would lose the other
// filesets' lines.
bool BuildIndexText(const SFileSpec& folder, const SProductIdentity& product,
                    const SFileSet& fileset, bool optional, const SString& group,
                    const SString& localizedNames, std::string* text) {
  SFileSpec index = folder;
  if (!index.Child(kUninstallIndexName)) return false;
  SIndexLines lines;
  if (index.Exists()) {
    std::string old;
    if (index.IsFolder() || !ReadIndexText(index.GetPath(), &old)) return false;
    lines = ReadIndexLines(old);
  }
  *text = IndexHead(product);
  for (const auto& [key, entry] : lines) {
    // The same code in another case is another fileset: it stays.
    if (entry.code == fileset.code) continue;
    AppendFileSetEntry(text, entry.line);
  }
  AppendFileSetEntry(text, FileSetLine(fileset, optional, group, localizedNames));
  *text += "</product>";
  *text += kCrLf;
  return true;
}

// `text` with every "%" and two hexadecimal digits turned into that byte.
// The index writes fileset names escaped in this way, and the reader
// decodes only five of the escapes, so a name with other bytes (accented
// letters) reads back with escapes in it.
SString DecodeHexEscapes(const SString& text) {
  std::string out;
  const char* p = text.c_str();
  const int length = text.GetLength();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (int i = 0; i < length; ++i) {
    if (p[i] == '%' && i + 2 < length && hex(p[i + 1]) >= 0 && hex(p[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(p[i + 1]) * 16 + hex(p[i + 2])));
      i += 2;
    } else {
      out.push_back(p[i]);
    }
  }
  return SString::FromView(out);
}

// Sums the data of every file a list names.
class SListSizeCounter : public SPackVisitor {
 public:
  bool VisitFile(SPackFile* file) override {
    bytes += file->datalen;
    bytes += file->rsrclen;
    return true;
  }
  uint64_t bytes = 0;
};

// KiB (rounded up) of the files that the product's brief lists in `folder`
// name: what the product occupies, as the system's list of programs shows it.
uint32_t InstalledKiB(const SFileSpec& folder) {
  std::vector<SString> names;
  if (!folder.ListChildren(&names)) return 0;
  SListSizeCounter counter;
  for (const SString& name : names) {
    if (!name.EndsWith(kListSuffix, false) || name == kUninstallIndexName) continue;
    SFileSpec list = folder;
    if (!list.Child(name.c_str()) || !list.Exists() || list.IsFolder()) continue;
    std::unique_ptr<SFileSet> fileset = ReadPackListFile(list, nullptr, true);
    if (fileset != nullptr) fileset->Accept(&counter);
  }
  const uint64_t kib = (counter.bytes + 1023) / 1024;
  return kib > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}

// Collects path keys (see CollectPathKeys).
class SPathKeyCollector : public SPackVisitor {
 public:
  explicit SPathKeyCollector(SPathKeySet* keys) : m_keys(keys) {}

  bool EnterFolder(SPackFolder* folder) override {
    m_walk.EnterFolder(folder->name);
    return true;
  }
  bool LeaveFolder(SPackFolder* /*folder*/) override {
    m_walk.LeaveFolder();
    return true;
  }
  bool VisitFile(SPackFile* file) override {
    m_keys->insert(m_walk.PathKeyOf(file->name));
    return true;
  }

 private:
  SPathKeySet* m_keys;
  SPackWalk m_walk;
};

// The entry's key when it is this product's own: its command is the one
// this product's index answers to. Empty otherwise.
SString OwnEntryKey(const SString& keyName, const SString& command) {
  if (!IsSafeKeyName(keyName) || command.IsEmpty()) return SString();
  const SString key = SString(kUninstallKeyPath) + "\\" + keyName;
  SString registered;
  if (!SSystemRegistry::ReadString(EntryRoot(), key, "UninstallString", &registered) ||
      registered.CompareNoCase(command) != 0) {
    return SString();
  }
  return key;
}

void RegisterUninstallEntry(const SProductIdentity& product, const SFileSet& fileset,
                            const SUninstallEntryFacts& facts) {
  if (!IsSafeKeyName(fileset.name)) return;
  const SString command = UninstallCommand(product.code);
  const SString quietCommand = QuietUninstallCommand(product.code);
  if (command.IsEmpty() || quietCommand.IsEmpty()) return;
  const SString key = SString(kUninstallKeyPath) + "\\" + fileset.name;
  // Failures are not reported: the product is installed and recorded
  // either way; only the system's list of programs lacks it.
  const SRegistryRoot root = EntryRoot();
  SSystemRegistry::WriteString(root, key, "DisplayName", fileset.name);
  SSystemRegistry::WriteString(root, key, "UninstallString", command);
  SSystemRegistry::WriteString(root, key, "QuietUninstallString", quietCommand);
  SSystemRegistry::WriteString(root, key, "DisplayVersion", VersionToText(product.version));
  if (!product.publisher.IsEmpty()) {
    SSystemRegistry::WriteString(root, key, "Publisher", product.publisher);
  }
  if (facts.installLocation.IsValid()) {
    SSystemRegistry::WriteString(root, key, "InstallLocation", facts.installLocation.GetPath());
  }
  if (facts.program.IsValid()) {
    SSystemRegistry::WriteString(root, key, "DisplayIcon", facts.program.GetPath());
  }
  SSystemRegistry::WriteNumber(root, key, "NoRepair", 1);
}

}  // namespace

bool UninstallFolder(const SString& productCode, bool create, SFileSpec* folder) {
  folder->Clear();
  // The code becomes a folder name: it must not reach outside the
  // Uninstall folder, whatever the list reader let through.
  if (!IsSafeEntryName(productCode)) return false;
  SFileSpec spec;
  if (!spec.GetSpecialFolder(SFileSpec::kSandboxFolder) || !spec.IsFolder()) return false;
  for (const char* name : {kUninstallFolderName, productCode.c_str()}) {
    if (!ChildThatIsNoLink(&spec, name)) return false;
    if (!spec.Exists()) {
      if (!create || !spec.CreateFolder() || !spec.Refresh()) return false;
    }
    if (!spec.Exists() || !spec.IsFolder()) return false;
  }
  *folder = spec;
  return true;
}

SString UninstallFolderPath(const SString& productCode) {
  if (!IsSafeEntryName(productCode)) return SString();
  SFileSpec sandbox;
  if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder) || !sandbox.IsFolder()) return SString();
  return sandbox.GetPath() + kUninstallFolderName + SString(&kPathSeparator, 1) + productCode;
}

SString QuietOptionText() { return kWindowsBuild ? "/quiet" : "--quiet"; }

SString QuietUninstallCommand(const SString& productCode) {
  const SString command = UninstallCommand(productCode);
  // After the quoted program: "PROGRAM" /quiet INDEX.
  const int closing = command.IsEmpty() ? -1 : command.Mid(1).Find('"') + 1;
  if (closing <= 0) return SString();
  return command.Left(closing + 1) + " " + QuietOptionText() + command.Mid(closing + 1);
}

SString UninstallCommand(const SString& productCode) {
  if (!IsSafeEntryName(productCode)) return SString();
  SFileSpec sandbox;
  if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder) || !sandbox.IsFolder()) return SString();
  const SString& base = sandbox.GetPath();  // ends with the separator
  SString command = "\"" + base + SString(kStrUpdaterProgram) + "\" " + base +
                    kUninstallFolderName + kPathSeparator + productCode + kPathSeparator +
                    kUninstallIndexName;
  // The registry store refuses values with line breaks; a path never has
  // one, but a command that cannot be stored whole is no command.
  if (command.Find('\r') >= 0 || command.Find('\n') >= 0) return SString();
  return command;
}

bool RecordInstalledFileSet(const SProductIdentity& product, const SFileSet& fileset,
                            bool optional, const SString& group,
                            const SUninstallEntryFacts& facts, const SString& localizedNames) {
  // The fileset's code names its list file.
  if (!IsSafeEntryName(fileset.code)) return false;
  SFileSpec folder;
  if (!UninstallFolder(product.code, true, &folder)) return false;
  std::string index;
  if (!BuildIndexText(folder, product, fileset, optional, group, localizedNames, &index)) {
    return false;
  }

  // The list only grows: what an earlier install placed stays listed, so a
  // later uninstall removes it too.
  const SString listName = fileset.code + kListSuffix;
  SFileSpec list = folder;
  if (!list.Child(listName)) return false;
  std::unique_ptr<SFileSet> merged;
  if (list.Exists()) {
    merged = ReadPackListFile(list, nullptr, true);
    if (merged == nullptr) return false;
    merged->Merge(fileset, true);
  }
  const std::string listText = FileSetText(merged != nullptr ? *merged : fileset, optional);

  // The list is written before the index names it, and the entry only once
  // the index it points at is in place: a failure in between never leaves
  // an index naming a list that is not there (which no uninstall could
  // read).
  if (listText.empty() || !ReplaceFileContents(folder, listName, listText)) return false;
  if (!ReplaceFileContents(folder, kUninstallIndexName, index)) return false;
  if (!optional && fileset.code == product.code) RegisterUninstallEntry(product, fileset, facts);
  // Every fileset recorded changes what the product occupies.
  RefreshEstimatedSize(product, {fileset.code == product.code ? fileset.name : SString()});
  return true;
}

void RefreshEstimatedSize(const SProductIdentity& product, const std::vector<SString>& keyNames) {
  SFileSpec folder;
  if (!UninstallFolder(product.code, false, &folder)) return;
  const SString command = UninstallCommand(product.code);
  std::vector<SString> names = {product.name};
  names.insert(names.end(), keyNames.begin(), keyNames.end());
  uint32_t kib = 0;
  bool counted = false;
  for (const SString& name : names) {
    if (name.IsEmpty()) continue;
    const SString key = OwnEntryKey(name, command);
    if (key.IsEmpty()) continue;
    if (!counted) {
      kib = InstalledKiB(folder);
      counted = true;
    }
    SSystemRegistry::WriteNumber(EntryRoot(), key, "EstimatedSize", kib);
  }
}

bool RewriteUninstallIndex(const SProductIdentity& product,
                           const std::vector<const SOfferedFileset*>& remaining) {
  SFileSpec folder;
  if (!UninstallFolder(product.code, false, &folder)) return false;
  std::string text = IndexHead(product);
  for (const SOfferedFileset* offered : remaining) {
    if (offered == nullptr || offered->fileset == nullptr) continue;
    AppendFileSetEntry(&text, FileSetLine(*offered->fileset, offered->optional, offered->group,
                                          offered->localizedNames));
  }
  text += "</product>";
  text += kCrLf;
  return ReplaceFileContents(folder, kUninstallIndexName, text);
}

bool RemoveUninstallEntry(const SProductIdentity& product, const std::vector<SString>& keyNames) {
  const SString command = UninstallCommand(product.code);
  if (command.IsEmpty()) return false;
  std::vector<SString> names;
  names.push_back(product.name);
  for (const SString& name : keyNames) {
    names.push_back(name);
    names.push_back(DecodeHexEscapes(name));
  }
  const SRegistryRoot root = EntryRoot();
  bool removed = false;
  for (size_t i = 0; i < names.size(); ++i) {
    const SString& name = names[i];
    if (!IsSafeKeyName(name)) continue;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = names[j].CompareNoCase(name) == 0;
    if (seen) continue;
    const SString key = SString(kUninstallKeyPath) + "\\" + name;
    SString registered;
    if (!SSystemRegistry::ReadString(root, key, "UninstallString", &registered) ||
        registered.CompareNoCase(command) != 0) {
      continue;
    }
    SSystemRegistry::DeleteValue(root, key, "DisplayName");
    SSystemRegistry::DeleteValue(root, key, "UninstallString");
    if (SSystemRegistry::DeleteKey(root, key)) removed = true;
  }
  return removed;
}

namespace {

// The product's index in the shared files folder of `scope`, neither
// resolved nor created.
bool IndexPathIn(SInstallScope scope, const SString& productCode, SString* sandbox,
                 SString* index) {
  SString base;
  if (!SharedFilesBasePath(scope, &base)) return false;
  *sandbox = base + kPathSeparator + SString(kStrMakerFolder) + kPathSeparator +
             SString(kStrInternetFolder) + kPathSeparator;
  *index = *sandbox + kUninstallFolderName + kPathSeparator + productCode + kPathSeparator +
           kUninstallIndexName;
  return true;
}

// Whether the registry root of `scope` holds an uninstall entry whose
// command is `command`.
bool RootHoldsEntry(SInstallScope scope, const SString& command) {
  const SRegistryRoot root = UninstallEntryRoot(scope);
  std::vector<SString> names;
  if (!SSystemRegistry::EnumerateSubkeys(root, kUninstallKeyPath, &names)) return false;
  for (const SString& name : names) {
    SString registered;
    if (IsSafeKeyName(name) &&
        SSystemRegistry::ReadString(root, SString(kUninstallKeyPath) + "\\" + name,
                                    "UninstallString", &registered) &&
        registered.CompareNoCase(command) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool FindRecordedInstallScope(const SString& productCode, SInstallScope* scope) {
  if (!IsSafeEntryName(productCode)) return false;
  const SInstallScope first = DefaultInstallScope();
  const SInstallScope second =
      first == SInstallScope::kAllUsers ? SInstallScope::kThisUser : SInstallScope::kAllUsers;
  for (SInstallScope candidate : {first, second}) {
    SString sandbox;
    SString index;
    if (!IndexPathIn(candidate, productCode, &sandbox, &index)) continue;
    const SFileSpec file(index);
    if (!file.Exists() || file.IsFolder()) continue;
    if (ScopesShareFolders()) {
      const SString command = "\"" + sandbox + SString(kStrUpdaterProgram) + "\" " + index;
      if (!RootHoldsEntry(candidate, command)) continue;
    }
    *scope = candidate;
    return true;
  }
  return false;
}

bool AdoptRecordedInstallScope(const SString& productCode) {
  if (InstallScopeWasSet()) return false;
  SInstallScope scope;
  if (!FindRecordedInstallScope(productCode, &scope)) return false;
  SetInstallScope(scope);
  return true;
}

void CollectPathKeys(SFileSet& list, SPathKeySet* keys) {
  SPathKeyCollector collector(keys);
  list.Accept(&collector);
}

bool FilesOfOtherProducts(const SString& productCode, const SFileSpec& fallbackLocation,
                          SFileOwners* owners) {
  owners->clear();
  SFileSpec uninstall;
  if (!uninstall.GetSpecialFolder(SFileSpec::kSandboxFolder) || !uninstall.IsFolder()) return false;
  if (!ChildThatIsNoLink(&uninstall, kUninstallFolderName)) return false;
  std::vector<SString> codes;
  if (!uninstall.Exists() || !uninstall.IsFolder() || !uninstall.ListChildren(&codes)) return true;
  // This product's own folder, compared as the system compares names.
  SFileSpec own;
  UninstallFolder(productCode, false, &own);
  OpenRegistry(false);
  for (const SString& code : codes) {
    SFileSpec folder = uninstall;
    if (!IsSafeEntryName(code) || !ChildThatIsNoLink(&folder, code.c_str()) || !folder.Exists() ||
        !folder.IsFolder() || (own.IsValid() && folder.Equals(own))) {
      continue;
    }
    SFileSpec index = folder;
    std::string text;
    if (!index.Child(kUninstallIndexName) || !index.Exists() || index.IsFolder() ||
        !ReadIndexText(index.GetPath(), &text)) {
      continue;
    }
    // The registry names the product's own folder; its location holds it.
    SFileSpec location;
    if (!GetInstall(code, &location) || !location.ToParent()) location = fallbackLocation;
    for (const auto& [key, line] : ReadIndexLines(text)) {
      const SString listName = line.code + kListSuffix;
      SFileSpec list = folder;
      if (!IsSafeEntryName(listName) || !list.Child(listName.c_str()) || !list.Exists() ||
          list.IsFolder()) {
        continue;
      }
      std::unique_ptr<SFileSet> fileset = ReadPackListFile(list, nullptr, true);
      if (fileset == nullptr) continue;
      SPathKeySet keys;
      CollectPathKeys(*fileset, &keys);
      for (const SString& pathKey : keys) owners->emplace(OwnedFileKey(location, pathKey), code);
    }
  }
  CloseRegistry();
  return true;
}

bool DeleteUninstallFolder(const SString& productCode) {
  if (!IsSafeEntryName(productCode)) return false;
  SFileSpec uninstall;
  if (!uninstall.GetSpecialFolder(SFileSpec::kSandboxFolder) || !uninstall.IsFolder()) return false;
  if (!ChildThatIsNoLink(&uninstall, kUninstallFolderName)) return false;
  if (!uninstall.Exists()) return true;
  SFileSpec product = uninstall;
  if (!product.Child(productCode)) return false;
  if (product.Exists() && !product.Delete(true)) return false;
  // The shared "Uninstall" folder goes with the last product's folder.
  std::vector<SString> children;
  if (uninstall.Refresh() && uninstall.ListChildren(&children) && children.empty()) {
    uninstall.Delete(false);
  }
  return true;
}
