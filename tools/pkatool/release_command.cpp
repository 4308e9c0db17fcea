// pkatool release: a product file becomes a whole release in one run.
//
// Order of writing, so that neither a package server nor a client ever
// sees half of a release: the archives (each written beside its final name
// and then moved there; an archive is never replaced, because installs of
// its version may be reading it), their signed manifests, the
// descriptions, and last the server's manifest, put in place in one step.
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
#include "packlist/pack_list_syntax.h"
#include "packlist/version.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/folder_packer.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/product_file.h"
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

bool MakeFolder(const SString& path, std::ostream& err) {
  SFileSpec spec(path);
  if (spec.Exists() && spec.IsFolder()) return true;
  if (!spec.IsValid() || !spec.CreateFolder()) {
    Say(err, kStrCannotCreateFolder, path);
    return false;
  }
  return true;
}

// Writes `bytes` beside `path` and puts the new file in its place in one step.
bool ReplaceFile(const SString& path, const std::string& bytes, std::ostream& err) {
  const SString newPath = path + ".new";
  SFileStream stream;
  const bool ok = stream.Open(newPath, SFileStream::kWrite) &&
                  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) &&
                  stream.Close() &&
                  file_system::SystemCalls().replaceWithNewFile(newPath.c_str(), path.c_str());
  if (!ok) {
    file_system::SystemCalls().deleteFile(newPath.c_str());
    Say(err, kStrCannotWrite, path);
  }
  return ok;
}

// Copies the file `from` beside `to` and puts the copy in its place.
bool ReplaceWithCopy(const SString& from, const SString& to, std::ostream& err) {
  const SString newPath = to + ".new";
  SFileStream in, out;
  bool ok = in.Open(from, SFileStream::kRead) && out.Open(newPath, SFileStream::kWrite);
  std::vector<char> buffer(65536);
  while (ok) {
    const int64_t n = in.ReadSome(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = out.Write(buffer.data(), n);
  }
  ok = ok && out.Close() &&
       file_system::SystemCalls().copyTimesAndAttributes(from.c_str(), newPath.c_str()) &&
       file_system::SystemCalls().replaceWithNewFile(newPath.c_str(), to.c_str());
  if (!ok) {
    out.Close();
    file_system::SystemCalls().deleteFile(newPath.c_str());
    Say(err, kStrCannotWrite, to);
  }
  return ok;
}

// Whether two files hold the same bytes.
bool SameContents(const SString& a, const SString& b) {
  SFileStream sa, sb;
  if (!sa.Open(a, SFileStream::kRead) || !sb.Open(b, SFileStream::kRead)) return false;
  if (sa.Length() != sb.Length()) return false;
  std::vector<char> ba(65536), bb(65536);
  while (true) {
    const int64_t na = sa.ReadSome(ba.data(), static_cast<int64_t>(ba.size()));
    if (na < 0) return false;
    if (na == 0) return true;
    if (!sb.Read(bb.data(), na) || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) {
      return false;
    }
  }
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

  bool Write(const std::string& server, const SString& updater) {
    const SString archives = Join(m_out, "archives");
    const SString products = Join(m_out, "products");
    const SString offline = Join(m_out, "offline");
    const SString internet = Join(m_out, "internet");
    for (const SString& folder : {m_out, archives, products, offline}) {
      if (!MakeFolder(folder, m_err)) return false;
    }
    if (!server.empty() && !MakeFolder(internet, m_err)) return false;

    std::string manifest = "# Written by pkatool release; replaced by the next release.\n";
    manifest += "code: " + m_product.code + "\nname: " + m_product.name + "\nversion: " +
                m_versionText + "\n";
    const std::string attrs = ProductAttributes(m_product, "");
    if (!attrs.empty()) manifest += "attrs:" + attrs + "\n";
    std::string desc = ProductElement(m_product, m_versionText, ProductAttributes(m_product, m_pubkey));

    for (const SProductFileSet& set : m_product.filesets) {
      const std::string stem = set.code + "-" + m_versionText;
      const SString archive = Join(archives, stem + ".pka");
      if (!PackArchive(set, archive) || !Sign(archive)) return false;
      const SString copy = Join(offline, set.code + ".pka");
      if (!ReplaceWithCopy(archive, copy, m_err) || !Sign(copy)) return false;
      manifest += "archive: " + stem + ChoiceAttributes(set) + "\n";
      desc += "\t<fileset";
      AddValue(&desc, "code", set.code);
      AddValue(&desc, "name", set.name);
      AddValue(&desc, "version", m_versionText);
      desc += ChoiceAttributes(set) + ">\r\n\t</fileset>\r\n";
    }
    desc += "</product>\r\n";
    if (!ReplaceFile(Join(offline, m_product.code + ".desc"), DeclaredListText(desc), m_err)) {
      return false;
    }

    if (!server.empty()) {
      std::string more = ProductAttributes(m_product, m_pubkey);
      AddValue(&more, "listsrc", server);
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
      const SFileSpec program(updater);
      if (!program.Exists() || program.IsFolder()) {
        Say(m_err, kStrCannotRead, updater);
        return false;
      }
      const std::string leaf = program.GetName().c_str();
      if (!ReplaceWithCopy(updater, Join(offline, leaf), m_err)) return false;
      if (!server.empty() && !ReplaceWithCopy(updater, Join(internet, leaf), m_err)) return false;
    }
    // Last: from here on the server hands out this release.
    return ReplaceFile(Join(products, m_product.code + ".txt"), manifest, m_err);
  }

 private:
  // Packs the fileset beside `archive`, then moves it there; an archive of
  // the same name is kept when it holds the same bytes and refused
  // otherwise.
  bool PackArchive(const SProductFileSet& set, const SString& archive) {
    SPackJob job;
    job.folder = FromProductFile(m_base, set.folder);
    job.archivePath = archive + ".new";
    job.code = set.code.c_str();
    job.name = set.name.c_str();
    job.version = m_product.version;
    job.reproducible = true;
    if (!set.overlay.empty()) {
      const SString overlay = FromProductFile(m_base, set.overlay);
      if (!ReadOverlayFile(overlay, &job.overlay)) {
        Say(m_err, kStrBadOverlay, overlay);
        return false;
      }
    }
    if (!PackFolderIntoArchive(job, m_err)) return false;
    auto& calls = file_system::SystemCalls();
    if (SFileSpec(archive).Exists()) {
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
  std::string m_privateKey;
  SString m_keyPath;
  std::string m_pubkey;
  uint64_t m_sequence = 0;
};

// NAME.pub beside NAME.key.
SString PublicKeyPathFor(const SString& keyPath) {
  const std::string path = keyPath.c_str();
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".key") == 0) {
    return SString((path.substr(0, path.size() - 4) + ".pub").c_str());
  }
  return SString((path + ".pub").c_str());
}

bool IsServerUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0 || url.size() <= 7) return false;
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
  const std::string server = args.Value("--server");
  if (args.Has("--server") && !IsServerUrl(server)) {
    Say(err, kStrReleaseBadServer, server.c_str());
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
  SString updater;
  if (args.Has("--updater")) updater = AbsoluteArgumentPath(args.Value("--updater"));
  if (!release.Write(server, updater)) return kExitFailure;
  out << SString::Substitute(SString(kStrReleaseWritten), SString(product.code.c_str()),
                             VersionToText(product.version), outFolder)
             .c_str()
      << '\n';
  return kExitOk;
}

}  // namespace pkatool
