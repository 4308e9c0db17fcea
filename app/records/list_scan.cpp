#include "app/records/list_scan.h"

#include <cstring>
#include <memory>

#include "framework/run_log.h"
#include "framework/string_table.h"
#include "framework/sys_info.h"
#include "framework/text_encoding.h"
#include "net/repository_sources.h"
#include "net/url.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"
#include "string_ids.h"

namespace {

// Top-level elements of a list.
enum ElementKind {
  kProduct,
  kProductEnd,
  kFileSet,
  kFileSetEnd,
  kCleanup,
  kUninstall,
  kSelfUpdate,
  kOtherElement,
};

ElementKind KindOf(std::string_view name) {
  struct Known {
    const char* name;
    ElementKind kind;
  };
  static const Known kKnown[] = {
      {"product", kProduct}, {"/product", kProductEnd}, {"fileset", kFileSet},
      {"/fileset", kFileSetEnd}, {"cleanup", kCleanup}, {"uninstall", kUninstall},
      {"self_update", kSelfUpdate},
  };
  SString text = SString::FromView(name);
  for (const Known& known : kKnown) {
    if (text.CompareNoCase(known.name) == 0) return known.kind;
  }
  return kOtherElement;
}

// A code that becomes a folder or file name: empty (it names nothing), or a
// plain name that stays inside the folder it is put in.
bool IsSafeCodeOrEmpty(const SString& code) { return code.IsEmpty() || IsSafeEntryName(code); }

}  // namespace

bool IsHandOffListFile(const SFileSpec& list) { return IsTrustedHandOffFile(list); }

SListScan::SListScan(SRunState& state, SListScanHost& host, const SString& programName,
                     const SString& programVersion)
    : m_state(state), m_host(host), m_programName(programName),
      m_programVersion(programVersion) {}

SListScanResult SListScan::Scan(const char* text, bool handOff) {
  return ScanText(text, handOff ? Origin::kHandOff : Origin::kOpened);
}

bool SListScan::FetchFromUrl(const SString& url, std::string* text) {
  text->clear();
  // One URL, or several one blank apart (mirrors, asked in order): each must
  // be an http or https URL, and each is logged without its credentials.
  const std::vector<SRepositorySource> sources = ParseRepositorySources(url);
  if (sources.empty()) return false;
  SString logged;
  for (const SRepositorySource& source : sources) {
    SUrl parsed(source.base);
    if (!parsed.IsValid() ||
        !(parsed.HasScheme(SUrl::HttpScheme()) || parsed.HasScheme(SUrl::HttpsScheme()))) {
      return false;
    }
    if (!logged.IsEmpty()) logged += ' ';
    logged += RepositoryUrlForLog(source.base);
  }
  m_state.server.url = url;
  RunLog(SString::Substitute(SString(kStrLogListSource), logged));
  // A list is held in memory whole: past the limit it is no list, whatever
  // the host let through.
  if (!m_host.FetchList(url, text) || text->empty() || text->size() > kMaxFetchedListBytes) {
    text->clear();
    return false;
  }
  return true;
}

SListScanResult SListScan::ScanFetched(const char* text) {
  return ScanText(text, Origin::kFetched);
}

SListScanResult SListScan::ScanText(const char* listText, Origin origin) {
  // Everything the scan keeps is UTF-8; a list declares it with a byte-order
  // mark, and one without it is read in the ANSI code page as it always was.
  // A list that declares UTF-8 and holds other bytes is invalid as a whole.
  std::string decoded;
  if (!DecodeListText(listText, &decoded)) return SListScanResult::kInvalid;
  const char* text = decoded.c_str();
  const bool handOff = origin == Origin::kHandOff;
  if (handOff) m_state.fromHandOff = true;
  SPackListElement element;
  SAttributeTable attributes;
  const char* position = text;
  while (NextPackListElement(position, &element)) {
    const char* searchedFrom = position;
    position = element.end;
    ElementKind kind = KindOf(element.name);
    if (kind == kOtherElement || kind == kFileSetEnd) continue;
    attributes.Parse(element.attributes, element.attributesEnd);
    switch (kind) {
      case kProduct: {
        // A fetched list continues the product the opened list named: a
        // server that names another would have its data installed, checked
        // and recorded as that other product.
        if (origin == Origin::kFetched && m_productSeen && !SameProductCodes(attributes)) {
          SString installCode = attributes.Value("install_code");
          if (installCode.IsEmpty()) installCode = attributes.Value("code");
          RunLogError(SString::Substitute(SString(kStrLogFetchedOtherProduct),
                                          attributes.Value("code"), installCode,
                                          m_state.product.code, m_state.product.installCode));
          return SListScanResult::kInvalid;
        }
        if (!ReadProduct(attributes)) return SListScanResult::kInvalid;
        // The publisher key comes from what the user opened (or the
        // installer handed itself), never from a server: a fetched list can
        // neither name a key of its own nor take the product's away.
        // The release metadata's root likewise (app/trust/release_check.h).
        if (origin != Origin::kFetched) {
          m_state.product.pubkey = attributes.Value("pubkey");
          if (!ReadReleaseRoot(attributes)) return SListScanResult::kInvalid;
        }
        // Only the opened list leads to another: a fetched list naming a
        // source again (itself, or a ring) would otherwise lead on without
        // end.
        if (origin == Origin::kFetched) break;
        SString source = attributes.Value("listsrc");
        if (source.IsEmpty()) break;
        // Without a product code the scan ends as at "/product".
        if (m_state.product.code.IsEmpty()) return SListScanResult::kOk;
        // The list source takes the place of the rest of this text.
        return FollowListSource(source);
      }
      case kProductEnd:
        if (m_productSeen) return SListScanResult::kOk;
        break;
      case kFileSet:
        if (!ReadFileSet(searchedFrom, attributes, origin, &position)) {
          return SListScanResult::kInvalid;
        }
        // A fileset before any product describes the whole list.
        if (!m_productSeen) return SListScanResult::kOk;
        break;
      case kCleanup:
        if (handOff) Cleanup(attributes);
        break;
      case kUninstall:
        // Only what the user opened (or the installer handed itself) may
        // remove a product; a server that answers an update with an
        // uninstall list would otherwise remove it unasked, past the
        // signature checks that uninstall mode does not make.
        if (origin == Origin::kFetched) {
          RunLogError(SString(kStrLogFetchedUninstall));
          return SListScanResult::kInvalid;
        }
        m_state.mode = kModeUninstall;
        break;
      case kSelfUpdate:
        if (handOff) SelfUpdate(attributes);
        break;
      default:
        break;
    }
  }
  return SListScanResult::kOk;
}

bool SListScan::ReadReleaseRoot(const SAttributeTable& attributes) {
  SProductIdentity& product = m_state.product;
  product.rootVersion = 0;
  product.rootSha256.Empty();
  if (!attributes.Has("rootversion") && !attributes.Has("rootsha256")) return true;
  // Both, well formed: a version without the hash of its root, or a pair
  // that names no root, is a damaged description, not an unsigned product.
  uint32_t version = 0;
  const SString hash = attributes.Value("rootsha256");
  if (!attributes.Value("rootversion").ToUInt(&version) || version == 0 ||
      hash.GetLength() != 64) {
    return false;
  }
  for (int i = 0; i < hash.GetLength(); ++i) {
    const char c = hash[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  product.rootVersion = version;
  product.rootSha256 = hash;
  return true;
}

bool SListScan::SameProductCodes(const SAttributeTable& attributes) const {
  const SString code = attributes.Value("code");
  SString installCode = attributes.Value("install_code");
  if (installCode.IsEmpty()) installCode = code;
  return code == m_state.product.code && installCode == m_state.product.installCode;
}

bool SListScan::ReadProduct(const SAttributeTable& attributes) {
  // The codes name the product's folders and records (uninstall folder,
  // registry entry): a code that reaches elsewhere makes the list invalid.
  SString code = attributes.Value("code");
  SString installCode = attributes.Value("install_code");
  if (!IsSafeCodeOrEmpty(code) || !IsSafeCodeOrEmpty(installCode)) return false;
  m_productSeen = true;
  SProductIdentity& product = m_state.product;
  product.code = code;
  product.name = attributes.Value("name");
  product.version = VersionFromText(attributes.Value("version"));
  product.installName = attributes.Value("install_name");
  if (product.installName.IsEmpty()) product.installName = product.name;
  // What the user sees, in the texts' language when the list names it; the
  // install name follows the name when the list gives no install name.
  const int language = StringLanguage();
  product.shownName.Empty();
  product.shownInstallName.Empty();
  attributes.GetLocalized("name", language, &product.shownName);
  if (!attributes.GetLocalized("install_name", language, &product.shownInstallName) &&
      attributes.Value("install_name").IsEmpty()) {
    product.shownInstallName = product.shownName;
  }
  product.localizedNames =
      attributes.LocalizedAttributes("name") + attributes.LocalizedAttributes("install_name");
  product.installCode = installCode;
  if (product.installCode.IsEmpty()) product.installCode = product.code;
  product.internet = attributes.Value("internet") != "no";
  product.publisher = attributes.Value("publisher");

  SServerConnection& server = m_state.server;
  server.clientIdentification = m_programName + " " + product.installCode + "/" +
                                m_programVersion + " (" + OsName() + " " + OsVersionText() +
                                ")";
  if (!product.installCode.IsEmpty()) server.productCode = product.installCode;
  m_host.ProductIdentified(product);
  return true;
}

// "default" names the connection's URL, else the built-in one.
SListScanResult SListScan::FollowListSource(const SString& listSource) {
  SString source = listSource;
  if (source == "default") {
    if (m_state.server.url.IsEmpty()) m_state.server.url = m_host.DefaultServerUrl();
    source = m_state.server.url;
  }
  std::string text;
  if (!FetchFromUrl(source, &text)) return SListScanResult::kAbandoned;
  return ScanFetched(text.c_str());
}

bool SListScan::ReadFileSet(const char* searchedFrom, const SAttributeTable& attributes,
                            Origin origin, const char** next) {
  if (attributes.Has("optional")) ++m_state.optionalCount;
  // A list from the package server carries its filesets inline, each naming
  // its source; the mode stays what the opened file set (a ".desc" still
  // installs).
  // Offered for a choice (a description's list), such a fileset keeps the
  // element's optional, default and group.
  if (origin == Origin::kFetched && m_state.mode != kModeUninstall) {
    return ReadUpdateFileSet(searchedFrom, attributes, m_state.mode == kModeInstall, true, next);
  }
  switch (m_state.mode) {
    case kModeUninstall:
      return ReadUninstallFileSet(attributes);
    case kModeInstall:
      return ReadInstallFileSet(attributes);
    case kModeUpdate:
      return ReadUpdateFileSet(searchedFrom, attributes, false, origin == Origin::kHandOff, next);
  }
  return false;
}

bool SListScan::ReadUpdateFileSet(const char* searchedFrom, const SAttributeTable& attributes,
                                  bool offerChoice, bool written, const char** next) {
  // The reader reads the fileset from its "<" on. NextPackListElement split
  // the first "<" at or after where it searched from, so that is where this
  // element starts.
  const char* start = std::strchr(searchedFrom, '<');
  if (start == nullptr) return false;
  const char* end = nullptr;
  SString source;
  std::unique_ptr<SFileSet> fileset = ReadPackList(start, &end, &source, false);
  if (!fileset) return false;
  *next = end != nullptr ? end : start + std::strlen(start);
  // The reader sets the flag whatever the text says; a list written by a
  // server or by the installer marks it where the archive has it, and a
  // fileset packed not to be uninstalled (the installer's own) must stay
  // out of the uninstall lists and the product's size.
  if (written) fileset->uninstall = attributes.Has("uninstall") ? 1 : 0;
  if (!m_productSeen) {
    SProductIdentity& product = m_state.product;
    product.code = fileset->code;
    product.name = fileset->name;
    product.version = fileset->version;
    product.installName.Empty();
    product.installCode.Empty();
    product.internet = false;
    product.shownName.Empty();
    product.shownInstallName.Empty();
    product.localizedNames.Empty();
  }
  NoteTopItem(*fileset);
  SOfferedFileset offered;
  attributes.GetLocalized("name", StringLanguage(), &offered.shownName);
  attributes.GetLocalized("grp", StringLanguage(), &offered.shownGroup);
  offered.localizedNames =
      attributes.LocalizedAttributes("name") + attributes.LocalizedAttributes("grp");
  offered.fileset = std::move(fileset);
  offered.source = source;
  // The element's optional flag and group are kept in update mode too: the
  // pass leaves an optional fileset alone that was never installed, and the
  // uninstall lists keep saying what may be left out.
  offered.group = attributes.Value("grp");
  offered.optional = attributes.Has("optional");
  if (offerChoice) {
    offered.isDefault = attributes.Has("default");
    offered.selected = !offered.optional || offered.isDefault;
  } else if (m_state.fromHandOff) {
    // The installer's own list marks the components an install chose.
    offered.isDefault = attributes.Has("default");
  }
  m_state.filesets.push_back(std::move(offered));
  return true;
}

bool SListScan::ReadInstallFileSet(const SAttributeTable& attributes) {
  SString code = attributes.Value("code");
  // The code names the archive: it must stay a plain name in the folder.
  if (!IsSafeEntryName(code)) return false;
  SFileSpec archive = m_state.descriptionFile;
  if (!archive.ToParent()) return false;
  SFileSpec folder = archive;
  SString leaf = code + ".pka";
  archive.Child(leaf);
  if (!archive.Exists() || archive.IsFolder()) {
    archive = folder;
    if (!archive.Child("pka") || !archive.IsFolder()) return false;
    archive.Child(leaf);
  }
  auto fileset = std::make_unique<SFileSet>();
  if (!archive.Exists() || archive.IsFolder() || !fileset->ReadArchiveFileSet(archive.GetPath())) {
    return false;
  }
  if (fileset->uninstall != 0) m_uninstallableSeen = true;

  const SString& productCode = m_state.product.code;
  bool optional = attributes.Has("optional");
  bool isDefault = attributes.Has("default");
  if (m_uninstallableSeen && code == productCode) {
    // The product's own fileset is never left out, and brings the
    // uninstaller beside its archive along, offered just before it.
    optional = false;
    isDefault = true;
    SFileSpec uninstaller = archive;
    auto helper = std::make_unique<SFileSet>();
    if (uninstaller.ToParent() && uninstaller.Child("uninstall.pka") && uninstaller.Exists() &&
        helper->ReadArchiveFileSet(uninstaller.GetPath())) {
      // Its signature covers the archive's own fileset, before the root
      // takes the product's attributes.
      SOfferedFileset offered;
      offered.listHashTaken = HashFileSet(*helper, offered.listHash);
      helper->CopyRootAttributes(*fileset);
      offered.fileset = std::move(helper);
      offered.source = SUrl::FromFilePath(uninstaller.GetPath()).Text();
      m_state.filesets.push_back(std::move(offered));
    }
  }
  if (code == productCode) NoteTopItem(*fileset);
  SOfferedFileset offered;
  offered.fileset = std::move(fileset);
  attributes.GetLocalized("name", StringLanguage(), &offered.shownName);
  attributes.GetLocalized("grp", StringLanguage(), &offered.shownGroup);
  offered.localizedNames =
      attributes.LocalizedAttributes("name") + attributes.LocalizedAttributes("grp");
  offered.group = attributes.Value("grp");
  offered.optional = optional;
  offered.isDefault = isDefault;
  offered.selected = !optional || isDefault;
  offered.source = SUrl::FromFilePath(archive.GetPath()).Text();
  m_state.filesets.push_back(std::move(offered));
  return true;
}

bool SListScan::ReadUninstallFileSet(const SAttributeTable& attributes) {
  // The code and the list's name ("filesrc", the code and ".pkl") name files
  // in the product's uninstall folder, which the uninstall pass reads and
  // deletes: plain names only.
  SString code = attributes.Value("code");
  SString listName = attributes.Value("filesrc");
  if (!IsSafeEntryName(code) || !IsSafeEntryName(listName)) return false;
  auto fileset = std::make_unique<SFileSet>();
  fileset->name = attributes.Value("name");
  fileset->code = code;
  fileset->version = VersionFromText(attributes.Value("version"));
  fileset->uninstall = attributes.Has("uninstall") ? 1 : 0;
  SOfferedFileset offered;
  offered.fileset = std::move(fileset);
  attributes.GetLocalized("name", StringLanguage(), &offered.shownName);
  attributes.GetLocalized("grp", StringLanguage(), &offered.shownGroup);
  offered.localizedNames =
      attributes.LocalizedAttributes("name") + attributes.LocalizedAttributes("grp");
  offered.group = attributes.Value("grp");
  offered.optional = attributes.Has("optional");
  offered.source = listName;
  m_state.filesets.push_back(std::move(offered));
  return true;
}

void SListScan::NoteTopItem(const SFileSet& fileset) {
  if (fileset.code != m_state.product.code) return;
  SPackEntry* root = fileset.root();
  m_state.topItemName = root != nullptr ? root->name : SString();
  m_state.topItemIsFolder = root == nullptr || root->IsFolder();
}

void SListScan::Cleanup(const SAttributeTable& attributes) {
  SString name = attributes.Value("name");
  // A leaf name only: the hand-off list may not reach outside the folder.
  if (name.IsEmpty() || !IsSafeEntryName(name)) return;
  SFileSpec sandbox;
  if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder) || !sandbox.IsFolder()) return;
  if (sandbox.Child(name) && sandbox.Exists() && !sandbox.IsFolder()) sandbox.Delete(false);
}

void SListScan::SelfUpdate(const SAttributeTable& attributes) {
  SFileSpec target(attributes.Value("path"));
  if (target.Exists() && !target.IsFolder()) {
    m_state.selfUpdateTarget = target;
  } else {
    m_state.selfUpdateTarget.Clear();
  }
}
