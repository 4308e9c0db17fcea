// pkatool release: a product file becomes a whole release in one run.
//
// Order of writing, so that neither a package server nor a client ever
// sees half of a release:
//  1. the archives (each written beside its final name and then moved
//     there; an archive is never replaced, because installs of its version
//     may be reading it) and their signed manifests; with --static the
//     static tree's items, indexes and signed manifests; with --previous
//     the patches and then the STEM.psig that names them
//     (tools/pkatool/release_patches.h);
//  2. with a root in DIR/metadata, the signed release metadata: targets,
//     snapshot, timestamp, each renamed into place. The targets name every
//     signed manifest in archives/ (the old releases' and the new one's) and
//     the product manifest with the bytes step 5 puts in place. Written
//     before the new release is visible, a client that reads the new
//     metadata and an old list still finds every signed manifest that list
//     needs named; the other order would hand out a list whose signed
//     manifests the metadata does not name. Metadata the installer would
//     refuse (a product sequence that is not higher) stops the release
//     here, before anything names it;
//  3. the copies of the metadata beside the offline description and in the
//     static tree, in the same order, roots first;
//  4. the descriptions, which name the root, and the --updater program;
//  5. the static tree's product list, and last the server's manifest, put
//     in place in one step: from here on the release is handed out.
// With --codesign the programs are signed into a copy of each fileset's
// folder before step 1, and the copy is what is packed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/version.h"
#include "tools/pkatool/code_signing.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/folder_packer.h"
#include "tools/pkatool/metadata_commands.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/product_file.h"
#include "tools/pkatool/release_files.h"
#include "tools/pkatool/release_patches.h"
#include "tools/pkatool/static_tree.h"
#include "tools/repository_format/archive_index.h"
#include "string_ids.h"

namespace pkatool {
namespace {

constexpr int64_t kMaxProductFileSize = 1 << 20;

SString Join(const SString& folder, const std::string& name) {
  SString path = folder;
  if (!path.IsEmpty() && !IsPathSeparator(path[path.GetLength() - 1])) path += kPathSeparator;
  return path + SString(name.c_str());
}

// `path` as the product file gives it, relative to the product file's folder.
SString FromProductFile(const SString& base, const std::string& path) {
  if (IsAbsolutePathText(path.c_str(), static_cast<int>(path.size()))) return path.c_str();
  std::string local = path;
  for (char& c : local) {
    if (c == '/') c = kPathSeparator;
  }
  return Join(base, local);
}

// False (with the message) when a step of `path`, as the product file
// gives it below `base`, is a symbolic link: the release would pack or read
// what the link points at, which may lie anywhere.
bool NoLinkOnTheWay(const SString& base, const std::string& path, std::ostream& err) {
  // Steps as FromProductFile makes them: "/" and the system's separator.
  std::string walked, step;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && !IsPathSeparator(path[i])) {
      step += path[i];
      continue;
    }
    if (step.empty() || step == ".") {
      step.clear();
      continue;
    }
    walked += walked.empty() ? step : std::string(1, kPathSeparator) + step;
    step.clear();
    const SFileSpec spec(Join(base, walked));
    if (spec.IsLink()) {
      Say(err, kStrReleaseLink, LinkPathForMessage(spec.GetPath()));
      return false;
    }
  }
  return true;
}

void AddValue(std::string* text, const char* name, const std::string& value) {
  AppendValuedAttribute(text, name, SString(value.c_str()));
}

// The product element's attributes after code, name and version.
std::string ProductAttributes(const SProductFile& product, const std::string& pubkey) {
  std::string text;
  if (!product.installName.empty()) AddValue(&text, "install_name", product.installName);
  if (!product.installCode.empty()) AddValue(&text, "install_code", product.installCode);
  if (!product.publisher.empty()) AddValue(&text, "publisher", product.publisher);
  if (!pubkey.empty()) AddValue(&text, "pubkey", pubkey);
  return text;
}

std::string ProductElement(const SProductFile& product, const std::string& versionText,
                           const std::string& more) {
  std::string text = "<product";
  AddValue(&text, "code", product.code);
  AddValue(&text, "name", product.name);
  AddValue(&text, "version", versionText);
  return text + more + ">\r\n";
}

// The fileset's choice attributes as pack list text: " optional default grp=...".
std::string ChoiceAttributes(const SProductFileSet& set) {
  std::string text;
  if (set.optional) text += " optional";
  if (set.isDefault) text += " default";
  if (!set.group.empty()) AddValue(&text, "grp", set.group);
  return text;
}

// An attribute as the package server writes it into the lists it answers:
// the value as the manifest holds it.
void AddServerValue(std::string* text, const char* name, const std::string& value) {
  *text += ' ';
  *text += name;
  *text += "=\"" + value + "\"";
}

// The URLs joined as a list names its mirrors: in order, one blank apart,
// each with `suffix`.
std::string JoinServers(const std::vector<std::string>& servers, const std::string& suffix) {
  std::string text;
  for (const std::string& server : servers) {
    if (!text.empty()) text += ' ';
    text += server + suffix;
  }
  return text;
}

// A release being written.
class SRelease {
 public:
  SRelease(const SProductFile& product, const SString& base, const SString& out,
           std::ostream& err)
      : m_product(product), m_base(base), m_out(out), m_err(err),
        m_versionText(VersionToText(product.version).c_str()) {}

  void UseKey(const std::string& privateKey, const SString& keyPath, const std::string& pubkey,
              uint64_t sequence) {
    m_privateKey = privateKey;
    m_keyPath = keyPath;
    m_pubkey = pubkey;
    m_sequence = sequence;
    m_signing = true;
  }

  // With a static repository (DIR/static) written beside the release.
  void WriteStatic() { m_static = true; }

  // With signed release metadata (DIR/metadata), named by the descriptions.
  void UseMetadata(const SMetadataSigning& signing, const SCurrentRoot& root) {
    m_metadataSigning = signing;
    m_root = root;
    m_metadata = true;
  }

  // With the programs signed by Authenticode.
  void UseCodeSigning(const SCodeSigning& signing) {
    m_codeSigning = signing;
    m_codesign = true;
  }

  // With binary patches from the earlier releases in the --previous
  // folders; progress goes to `progress`.
  void UsePatches(const SPatchSettings& settings, std::ostream& progress) {
    m_patchSettings = settings;
    m_progress = &progress;
    m_patching = true;
  }

  // Removes the signed copies of the folders.
  ~SRelease() {
    if (!m_signedCopies.IsEmpty()) SFileSpec(m_signedCopies).Delete(true);
  }

  bool Write(const std::vector<std::string>& servers, const SString& updater) {
    const bool server = !servers.empty();
    // The --previous folders are looked at before anything is written.
    std::unique_ptr<SReleasePatches> patches;
    if (m_patching) {
      patches = std::make_unique<SReleasePatches>(m_patchSettings, m_out, m_static, *m_progress, m_err);
      std::vector<std::string> codes;
      for (const SProductFileSet& set : m_product.filesets) codes.push_back(set.code);
      if (!patches->CheckPrevious(codes, m_product.version)) return false;
    }
    const SString archives = Join(m_out, "archives");
    const SString products = Join(m_out, "products");
    const SString offline = Join(m_out, "offline");
    const SString internet = Join(m_out, "internet");
    for (const SString& folder : {m_out, archives, products, offline}) {
      if (!MakeFolder(folder, m_err)) return false;
    }
    if (server && !MakeFolder(internet, m_err)) return false;
    SStaticTree tree(Join(m_out, "static"), m_err);
    if (m_static && !tree.MakeFolders()) return false;
    // The --updater program is looked at before anything is written.
    if (!updater.IsEmpty() && (!SFileSpec(updater).Exists() || SFileSpec(updater).IsFolder())) {
      Say(m_err, kStrCannotRead, updater);
      return false;
    }
    SString program = updater;
    if (m_codesign && !SignCopies(&program)) return false;

    std::string manifest = "# Written by pkatool release; replaced by the next release.\n";
    manifest += "code: " + m_product.code + "\nname: " + m_product.name + "\nversion: " +
                m_versionText + "\n";
    const std::string attrs = ProductAttributes(m_product, "");
    if (!attrs.empty()) manifest += "attrs:" + attrs + "\n";
    std::string desc =
        ProductElement(m_product, m_versionText, ProductAttributes(m_product, m_pubkey) + RootAttributes());
    // The static list, as the package server's list request would answer
    // it from the manifest.
    std::string list = "<product";
    AddServerValue(&list, "code", m_product.code);
    AddServerValue(&list, "name", m_product.name);
    AddServerValue(&list, "version", m_versionText);
    list += attrs + ">\r\n";

    for (const SProductFileSet& set : m_product.filesets) {
      const std::string stem = set.code + "-" + m_versionText;
      const SString archive = Join(archives, stem + ".pka");
      bool existed = false;
      if (!PackArchive(set, archive, &existed)) return false;
      if (!(existed && KeepsSignature(archive)) && !Sign(archive)) return false;
      const SString copy = Join(offline, set.code + ".pka");
      if (!ReplaceWithCopy(archive, copy, m_err) || !Sign(copy)) return false;
      if (m_static) {
        std::string fileset;
        if (!AddToStaticTree(&tree, set, stem, archive, &fileset)) return false;
        std::string extra;
        AddServerValue(&extra, "filesrc", JoinServers(servers, "#" + stem));
        list += fileset.substr(0, fileset.find(">\r\n")) + extra + ChoiceAttributes(set) +
                fileset.substr(fileset.find(">\r\n"));
      }
      // Before the metadata, whose targets name every .psig.
      if (patches && !patches->Make(set.code, m_product.version, archive)) return false;
      manifest += "archive: " + stem + ChoiceAttributes(set) + "\n";
      desc += "\t<fileset";
      AddValue(&desc, "code", set.code);
      AddValue(&desc, "name", set.name);
      AddValue(&desc, "version", m_versionText);
      desc += ChoiceAttributes(set) + ">\r\n\t</fileset>\r\n";
    }
    desc += "</product>\r\n";
    if (m_metadata && !WriteMetadata(manifest, offline)) return false;
    if (!ReplaceFile(Join(offline, m_product.code + ".desc"), DeclaredListText(desc), m_err)) {
      return false;
    }

    if (server) {
      std::string more = ProductAttributes(m_product, m_pubkey) + RootAttributes();
      AddValue(&more, "listsrc", JoinServers(servers, ""));
      const std::string internetDesc =
          ProductElement(m_product, m_versionText, more) + "</product>\r\n";
      if (!ReplaceFile(Join(internet, m_product.code + ".desc"), DeclaredListText(internetDesc),
                       m_err)) {
        return false;
      }
    }
    // The installer opens the description in its own folder: a disc or a
    // download page needs it beside the description.
    if (!updater.IsEmpty()) {
      const std::string leaf = SFileSpec(updater).GetName().c_str();
      if (!ReplaceWithCopy(program, Join(offline, leaf), m_err)) return false;
      if (server && !ReplaceWithCopy(program, Join(internet, leaf), m_err)) return false;
    }
    if (m_static &&
        !tree.WriteProductList(m_product.code, DeclaredListText(list + "</product>\r\n"))) {
      return false;
    }
    // Last: from here on the server hands out this release.
    return ReplaceFile(Join(products, m_product.code + ".txt"), manifest, m_err);
  }

 private:
  // The product element's attributes that name the root installers fetch
  // the release metadata with.
  std::string RootAttributes() const {
    std::string text;
    if (!m_metadata) return text;
    AddValue(&text, "rootversion", std::to_string(m_root.version));
    AddValue(&text, "rootsha256", m_root.sha256);
    return text;
  }

  // Signs the release metadata, its targets naming `manifest` as the
  // product manifest about to be put in place, and copies it beside the
  // offline description (`offline`) and into the static tree.
  bool WriteMetadata(const std::string& manifest, const SString& offline) {
    STargetEntry product;
    product.path = "products/" + m_product.code + ".txt";
    product.bytes = manifest;
    std::ostringstream quiet;
    if (SignReleaseMetadata(m_out.c_str(), m_metadataSigning, {product}, quiet, m_err) != kExitOk) {
      return false;
    }
    // A static tree written by an earlier release follows as well.
    const bool tree = m_static ? CopyMetadata(m_out.c_str(), Join(m_out, "static").c_str(), m_err)
                               : FollowInStaticTree(m_out.c_str(), m_err);
    return tree && CopyMetadata(m_out.c_str(), offline.c_str(), m_err);
  }

  // Makes the signed copies of the fileset folders (in a folder of the
  // release's own, removed when the release ends) and of the --updater
  // program `*updater`, which then names the signed copy.
  bool SignCopies(SString* updater) {
    SFileSpec out(m_out);
    SString name;
    if (!out.MakeUniqueName(&name, SString(".codesign")) || !SFileSpec(Join(m_out, name.c_str())).CreateFolder()) {
      Say(m_err, kStrCannotWrite, Join(m_out, name.c_str()));
      return false;
    }
    m_signedCopies = Join(m_out, name.c_str());
    for (size_t i = 0; i < m_product.filesets.size(); ++i) {
      // The archive's root folder takes the packed folder's name: the copy
      // keeps it, one folder per fileset.
      const SFileSpec folder(FromProductFile(m_base, m_product.filesets[i].folder));
      const SString place = Join(m_signedCopies, std::to_string(i));
      const SString copy = Join(place, folder.GetName().c_str());
      if (!SFileSpec(place).CreateFolder()) {
        Say(m_err, kStrCannotWrite, place);
        return false;
      }
      if (!CopyFolderSigningPrograms(m_codeSigning, folder.GetPath(), copy, m_signedCopies, m_err)) return false;
      m_signedFolders.push_back(copy);
    }
    if (updater->IsEmpty() || !IsSignedProgramName(SFileSpec(*updater).GetName())) return true;
    const SString copy = Join(m_signedCopies, SFileSpec(*updater).GetName().c_str());
    if (!SignProgram(m_codeSigning, *updater, copy, m_err)) return false;
    *updater = copy;
    return true;
  }

  // Packs the fileset beside `archive`, then moves it there; an archive of
  // the same name is kept when it holds the same bytes and refused
  // otherwise.
  bool PackArchive(const SProductFileSet& set, const SString& archive, bool* existed) {
    SPackJob job;
    if (!MakePackJob(set, archive + ".new", &job) || !PackFolderIntoArchive(job, m_err)) {
      return false;
    }
    auto& calls = file_system::SystemCalls();
    *existed = SFileSpec(archive).Exists();
    if (*existed) {
      const bool same = SameContents(job.archivePath, archive);
      calls.deleteFile(job.archivePath.c_str());
      if (!same) Say(m_err, kStrReleaseArchiveDiffers, archive);
      return same;
    }
    if (!calls.moveItem(job.archivePath.c_str(), archive.c_str())) {
      calls.deleteFile(job.archivePath.c_str());
      Say(m_err, kStrCannotWrite, archive);
      return false;
    }
    return true;
  }

  // Packs the fileset again with records shared between versions, stores
  // its records as the static tree's items and writes the archive's index;
  // `fileset` gets the released archive's fileset as the package server
  // writes it into a list.
  bool AddToStaticTree(SStaticTree* tree, const SProductFileSet& set, const std::string& stem,
                       const SString& archive, std::string* fileset) {
    const SString shared = tree->SharedArchivePath(stem);
    SPackJob job;
    if (!MakePackJob(set, shared, &job)) return false;
    job.sharedRecords = true;
    if (!PackFolderIntoArchive(job, m_err)) return false;
    pkgserver::SArchiveIndex sharedIndex, releasedIndex;
    std::string error;
    bool ok = true;
    if (!sharedIndex.Load(shared.c_str(), &error) || !releasedIndex.Load(archive.c_str(), &error)) {
      Say(m_err, kStrCannotRead, archive);
      ok = false;
    }
    const SString signature = m_signing ? ArchiveSignaturePath(archive) : SString();
    ok = ok && tree->AddArchive(stem, shared, sharedIndex, releasedIndex, signature);
    file_system::SystemCalls().deleteFile(shared.c_str());
    if (ok) *fileset = releasedIndex.FileSetText("");
    return ok;
  }

  // STEM.sig beside STEM.pka.
  static SString ArchiveSignaturePath(const SString& archive) {
    const std::string path = archive.c_str();
    return SString((path.substr(0, path.size() - 4) + ".sig").c_str());
  }

  // The pack job of the fileset `set` into `archivePath`.
  bool MakePackJob(const SProductFileSet& set, const SString& archivePath, SPackJob* job) {
    job->folder = FromProductFile(m_base, set.folder);
    // With --codesign, the copy whose programs are signed.
    for (size_t i = 0; i < m_signedFolders.size(); ++i) {
      if (&m_product.filesets[i] == &set) job->folder = m_signedFolders[i];
    }
    job->archivePath = archivePath;
    job->code = set.code.c_str();
    job->name = set.name.c_str();
    job->version = m_product.version;
    job->reproducible = true;
    if (!set.overlay.empty()) {
      const SString overlay = FromProductFile(m_base, set.overlay);
      if (!ReadOverlayFile(overlay, &job->overlay)) {
        Say(m_err, kStrBadOverlay, overlay);
        return false;
      }
    }
    return true;
  }

  // With release metadata, an archive released before keeps its signed
  // manifest when that is the release key's for this product: the
  // published targets name its bytes, and a new one would not match them
  // until the new metadata is in place (nor ever, if the release stops
  // before that).
  bool KeepsSignature(const SString& archive) const {
    if (!m_metadata || !m_signing) return false;
    std::string text;
    SPublicKey key;
    SSignedManifest manifest;
    const SSignedProduct product = SignedProductOf(m_product.name, m_product.installName, m_product.publisher);
    return ReadFileToString(ArchiveSignaturePath(archive), &text, static_cast<int64_t>(kMaxSignedManifestSize)) &&
           ParsePublicKey(SString(m_pubkey.c_str()), &key) && ReadVerifiedManifest(text, key, &manifest) &&
           manifest.hasProduct && manifest.product.name == product.name &&
           manifest.product.installName == product.installName && manifest.product.publisher == product.publisher;
  }

  bool Sign(const SString& archive) {
    if (!m_signing) return true;
    SPublicKey signer;
    std::ostringstream quiet;
    const SSignedProduct product =
        SignedProductOf(m_product.name, m_product.installName, m_product.publisher);
    if (!SignArchiveFile(m_privateKey, m_keyPath, archive.c_str(), m_sequence, &product, &signer,
                         quiet, m_err)) {
      return false;
    }
    if (std::string(PublicKeyText(signer).c_str()) != m_pubkey) {
      Say(m_err, kStrReleaseKeyDiffers, m_keyPath);
      return false;
    }
    return true;
  }

  const SProductFile& m_product;
  SString m_base;
  SString m_out;
  std::ostream& m_err;
  std::string m_versionText;
  bool m_signing = false;
  bool m_static = false;
  bool m_metadata = false;
  SMetadataSigning m_metadataSigning;
  SCurrentRoot m_root;
  bool m_codesign = false;
  SCodeSigning m_codeSigning;
  SString m_signedCopies;                // the folder of signed copies; empty: none
  std::vector<SString> m_signedFolders;  // by fileset
  std::string m_privateKey;
  SString m_keyPath;
  std::string m_pubkey;
  uint64_t m_sequence = 0;
  bool m_patching = false;
  SPatchSettings m_patchSettings;
  std::ostream* m_progress = nullptr;
};

// NAME.pub beside NAME.key.
SString PublicKeyPathFor(const SString& keyPath) {
  const std::string path = keyPath.c_str();
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".key") == 0) {
    return SString((path.substr(0, path.size() - 4) + ".pub").c_str());
  }
  return SString((path + ".pub").c_str());
}

// An http:// or https:// URL that a description can name: it holds no
// blank (blanks part the mirrors of a list), no fragment (a list adds the
// archive's) and nothing an attribute value cannot hold.
bool IsServerUrl(const std::string& url) {
  const size_t scheme = url.rfind("http://", 0) == 0    ? 7
                        : url.rfind("https://", 0) == 0 ? 8
                                                        : 0;
  if (scheme == 0 || url.size() <= scheme) return false;
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '"' || c == '<' || c == '>' || c == '#') return false;
  }
  return true;
}

}  // namespace

int RunRelease(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  const SString productPath = AbsoluteArgumentPath(args.Positionals()[0]);
  std::string text;
  SFileStream productStream;
  if (!productStream.Open(productPath, SFileStream::kRead) ||
      productStream.Length() > kMaxProductFileSize || !ReadFileToString(productPath, &text)) {
    Say(err, kStrCannotRead, productPath);
    return kExitFailure;
  }
  productStream.Close();
  SProductFile product;
  SProductFileError error;
  if (!ParseProductFile(text, &product, &error)) {
    err << ProductFileErrorText(productPath.c_str(), error) << '\n';
    return kExitFailure;
  }
  // Every --server, in the order given: the mirrors a list tries in turn.
  std::vector<std::string> servers;
  for (const Arg& arg : args.items()) {
    if (arg.option != "--server") continue;
    if (!IsServerUrl(arg.value)) {
      Say(err, kStrReleaseBadServer, arg.value.c_str());
      return kExitUsage;
    }
    servers.push_back(arg.value);
  }
  if (args.Has("--static") && servers.empty()) {
    Say(err, kStrReleaseStaticNeedsServer);
    return kExitUsage;
  }
  uint64_t sequence = static_cast<uint64_t>(std::time(nullptr));
  if (args.Has("--sequence") && !ParseSequenceArgument(args.Value("--sequence"), &sequence)) {
    Say(err, kStrBadSequence, args.Value("--sequence").c_str());
    return kExitUsage;
  }
  SFileSpec base(productPath);
  base.ToParent();
  // Before anything is written: every folder and overlay lies in the
  // product file's folder (the parser saw to the words), and no link on the
  // way leads out of it.
  for (const SProductFileSet& set : product.filesets) {
    if (!NoLinkOnTheWay(base.GetPath(), set.folder, err) ||
        (!set.overlay.empty() && !NoLinkOnTheWay(base.GetPath(), set.overlay, err))) {
      return kExitFailure;
    }
  }
  const SString outFolder = AbsoluteArgumentPath(args.Value("--out"));
  SRelease release(product, base.GetPath(), outFolder, err);

  if (args.Has("--key")) {
    const SString keyPath = AbsoluteArgumentPath(args.Value("--key"));
    std::string privateKey;
    if (!ReadPrivateKeyFile(keyPath, &privateKey)) {
      Say(err, kStrBadPrivateKey, keyPath);
      return kExitFailure;
    }
    const SString publicPath = PublicKeyPathFor(keyPath);
    SPublicKey key;
    if (!ReadPublicKeyFile(publicPath, &key)) {
      Say(err, kStrBadPublicKey, publicPath);
      return kExitFailure;
    }
    const std::string pubkey = PublicKeyText(key).c_str();
    SPublicKey named;
    if (!product.pubkey.empty() && ParsePublicKey(SString(product.pubkey.c_str()), &named) &&
        pubkey != PublicKeyText(named).c_str()) {
      Say(err, kStrReleaseKeyDiffers, keyPath);
      return kExitFailure;
    }
    release.UseKey(privateKey, keyPath, pubkey, sequence);
  } else if (!product.pubkey.empty()) {
    Say(err, kStrReleaseNeedsKey);
    return kExitUsage;
  }
  // Signed release metadata: the release folder's root asks for it, and
  // a release the installers that trust the root would refuse is not
  // published.
  SCurrentRoot root;
  bool rootFailed = false;
  const bool hasRoot = ReadCurrentRoot(outFolder.c_str(), &root, &rootFailed, err);
  if (rootFailed) return kExitFailure;
  const SString rootPath = Join(Join(outFolder, "metadata"), "root.json");
  if (hasRoot && (!args.Has("--targets-key") || !args.Has("--timestamp-key"))) {
    Say(err, kStrPkatoolReleaseNeedsMetadataKeys, rootPath);
    return kExitUsage;
  }
  if (!hasRoot) {
    for (const char* option : {"--targets-key", "--timestamp-key", "--snapshot-key", "--timestamp-expires",
                               "--metadata-expires"}) {
      if (!args.Has(option)) continue;
      Say(err, kStrPkatoolNoRoot, "release", rootPath);
      return kExitFailure;
    }
  }
  if (hasRoot) {
    SMetadataSigning signing;
    signing.command = "release";
    signing.targetsKeys = args.Value("--targets-key");
    signing.snapshotKeys = args.Value("--snapshot-key");
    signing.timestampKeys = args.Value("--timestamp-key");
    signing.expires = args.Value("--metadata-expires", signing.expires);
    signing.timestampExpires = args.Value("--timestamp-expires", signing.timestampExpires);
    signing.sequence = sequence;
    for (const std::string* text : {&signing.expires, &signing.timestampExpires}) {
      int64_t ignored = 0;
      if (!ParseExpiry(*text, static_cast<int64_t>(std::time(nullptr)), &ignored)) {
        Say(err, kStrPkatoolBadExpiry, "release", text->c_str());
        return kExitUsage;
      }
    }
    release.UseMetadata(signing, root);
  }
  // Authenticode: the certificate and its key come together; a timestamp
  // server only with them.
  const char* missing = args.Has("--codesign") && !args.Has("--codesign-key") ? "--codesign-key"
                        : !args.Has("--codesign") && (args.Has("--codesign-key") || args.Has("--timestamp-url"))
                            ? "--codesign"
                            : nullptr;
  if (missing != nullptr) {
    Say(err, kStrPkatoolOptionRequired, "release", missing);
    return kExitUsage;
  }
  if (args.Has("--codesign")) {
    SCodeSigning signing;
    signing.certificate = AbsoluteArgumentPath(args.Value("--codesign"));
    signing.key = AbsoluteArgumentPath(args.Value("--codesign-key"));
    signing.timestampUrl = args.Value("--timestamp-url");
    if (args.Has("--timestamp-url") && !IsServerUrl(signing.timestampUrl)) {
      Say(err, kStrPkatoolBadTimestampUrl, signing.timestampUrl.c_str());
      return kExitUsage;
    }
    for (const SString& file : {signing.certificate, signing.key}) {
      const SFileSpec spec(file);
      if (!spec.Exists() || spec.IsFolder()) {
        Say(err, kStrCannotRead, file);
        return kExitFailure;
      }
    }
    release.UseCodeSigning(signing);
  }
  // Patches: from the archives of the --previous folders, each given
  // folder in turn. A base is trusted only through the release key.
  if (args.Has("--previous") || args.Has("--patch-bases")) {
    SPatchSettings patching;
    if (args.Has("--patch-bases")) {
      uint64_t bases = 0;
      if (!ParseSequenceArgument(args.Value("--patch-bases"), &bases) || bases < 1) {
        Say(err, kStrReleaseBadPatchBases, args.Value("--patch-bases").c_str());
        return kExitUsage;
      }
      patching.bases = static_cast<size_t>(std::min<uint64_t>(bases, SIZE_MAX));
    }
    for (const Arg& arg : args.items()) {
      if (arg.option == "--previous") patching.previous.push_back(AbsoluteArgumentPath(arg.value));
    }
    if (patching.previous.empty()) {
      Say(err, kStrPkatoolOptionRequired, "release", "--previous");
      return kExitUsage;
    }
    if (!args.Has("--key")) {
      Say(err, kStrReleasePreviousNeedsKey);
      return kExitUsage;
    }
    patching.keyPath = AbsoluteArgumentPath(args.Value("--key"));
    if (!ReadPrivateKeyFile(patching.keyPath, &patching.privateKey) ||
        !ReadPublicKeyFile(PublicKeyPathFor(patching.keyPath), &patching.key)) {
      Say(err, kStrBadPrivateKey, patching.keyPath);
      return kExitFailure;
    }
    release.UsePatches(patching, out);
  }
  SString updater;
  if (args.Has("--updater")) updater = AbsoluteArgumentPath(args.Value("--updater"));
  if (args.Has("--static")) release.WriteStatic();
  if (!release.Write(servers, updater)) return kExitFailure;
  out << SString::Substitute(SString(kStrReleaseWritten), SString(product.code.c_str()),
                             VersionToText(product.version), outFolder)
             .c_str()
      << '\n';
  return kExitOk;
}

}  // namespace pkatool
