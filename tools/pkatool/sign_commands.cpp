// pkatool keygen, sign, and verify --pub: the publisher's signatures over
// an archive (the signed manifest of install/signed_manifest.h).
#include <charconv>
#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "install/file_unpacker.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_walk.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/signing.h"
#include "string_ids.h"

namespace pkatool {
namespace {

constexpr int64_t kMaxPrivateKeyFileSize = 64 * 1024;
constexpr int64_t kMaxPublicKeyFileSize = 1024;

SString ToSString(const std::string& text) {
  return SString(text.c_str(), static_cast<int>(text.size()));
}

// Reads a whole file of at most `limit` bytes: a file given to us is never
// read without bound.
bool ReadBoundedFile(const SString& path, int64_t limit, std::string* out) {
  SFileStream stream;
  if (!stream.Open(path, SFileStream::kRead)) return false;
  const int64_t length = stream.Length();
  if (length < 0 || length > limit) return false;
  out->assign(static_cast<size_t>(length), '\0');
  return length == 0 || stream.Read(out->data(), length);
}

bool WriteWholeFile(const SString& path, SFileStream::Mode mode, const std::string& bytes) {
  SFileStream stream;
  return stream.Open(path, mode) &&
         stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) && stream.Close();
}

// Where the archive's name begins, and where its extension does (or the
// end of the path).
void SplitArchiveName(const std::string& path, size_t* nameStart, size_t* extensionStart) {
  *nameStart = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsPathSeparator(path[i])) *nameStart = i + 1;
  }
  const size_t dot = path.rfind('.');
  *extensionStart = (dot != std::string::npos && dot > *nameStart) ? dot : path.size();
}

// The archive's identifier: its file name without the extension.
std::string ArchiveStem(const std::string& path) {
  size_t nameStart = 0, extensionStart = 0;
  SplitArchiveName(path, &nameStart, &extensionStart);
  return path.substr(nameStart, extensionStart - nameStart);
}

// STEM.sig in the archive's folder.
std::string SignaturePath(const std::string& archivePath) {
  size_t nameStart = 0, extensionStart = 0;
  SplitArchiveName(archivePath, &nameStart, &extensionStart);
  return archivePath.substr(0, extensionStart) + ".sig";
}

// Unpacks every record (checking it as verify does) into hashers, and
// collects each file's path key with the hashes and lengths of its data
// and resource part.
class SFileHasher : public SPackVisitor {
 public:
  SFileHasher(SStream* archive, std::ostream& out) : m_archive(archive), m_out(out) {}

  bool EnterFolder(SPackFolder* folder) override {
    m_walk.EnterFolder(folder->name);
    return true;
  }
  bool LeaveFolder(SPackFolder*) override {
    m_walk.LeaveFolder();
    return true;
  }
  bool VisitFile(SPackFile* file) override {
    const SString key = m_walk.PathKeyOf(file->name);
    ++m_checked;
    m_visited.insert(key.c_str());

    auto dataSink = std::make_unique<SSha256Sink>();
    SSha256Sink* data = dataSink.get();
    SSha256Sink resource;
    SFileUnpacker unpacker(std::move(dataSink), RecordLayoutOf(*file));
    unpacker.SetResourceSink(&resource);
    SSignedFile hashed;
    hashed.pathKey = key.c_str();
    const bool ok = UnpackFromArchive(m_archive, *file, &unpacker) &&
                    data->Final(hashed.dataHash) && resource.Final(hashed.resourceHash);
    if (!ok) {
      ++m_failed;
      Say(m_out, kStrVerifyFailed, key);
      return true;  // check every file
    }
    hashed.dataLength = data->ByteCount();
    hashed.resourceLength = resource.ByteCount();
    m_files.push_back(std::move(hashed));
    return true;
  }

  int checked() const { return m_checked; }
  int failed() const { return m_failed; }
  std::vector<SSignedFile>& files() { return m_files; }
  bool Visited(const std::string& pathKey) const { return m_visited.count(pathKey) != 0; }

 private:
  SStream* m_archive;
  std::ostream& m_out;
  SPackWalk m_walk;
  std::vector<SSignedFile> m_files;
  std::set<std::string> m_visited;
  int m_checked = 0;
  int m_failed = 0;
};

// What a manifest for `set` says of the fileset itself.
bool DescribeFileSet(const SFileSet& set, const std::string& archivePath,
                     SSignedManifest* manifest) {
  manifest->code = EscapeName(set.code).c_str();
  manifest->version = set.version;
  manifest->archive = EscapeName(ToSString(ArchiveStem(archivePath))).c_str();
  return HashFileSet(set, manifest->fileSetHash);
}

bool ParseSequenceText(const std::string& text, uint64_t* sequence) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || value > INT64_MAX) {
    return false;
  }
  *sequence = value;
  return true;
}

bool ReadPublicKeyText(const SString& path, SPublicKey* key) {
  std::string text;
  if (!ReadBoundedFile(path, kMaxPublicKeyFileSize, &text)) return false;
  // One line: its line end is not part of the key.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return ParsePublicKey(ToSString(text), key);
}

bool SameHash(const uint8_t* a, const uint8_t* b) {
  uint8_t difference = 0;
  for (size_t i = 0; i < kSha256Size; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

bool ReadPublicKeyFile(const SString& path, SPublicKey* key) { return ReadPublicKeyText(path, key); }

bool ParseSequenceArgument(const std::string& text, uint64_t* sequence) {
  return ParseSequenceText(text, sequence);
}

bool ReadPrivateKeyFile(const SString& path, std::string* privateKey) {
  return ReadBoundedFile(path, kMaxPrivateKeyFileSize, privateKey);
}

bool SignArchiveFile(const std::string& privateKey, const SString& keyPath, const std::string& path,
                     uint64_t sequence, const SSignedProduct* product, SPublicKey* signer,
                     std::ostream& out, std::ostream& err) {
  SFileSet set;
  SFileStream archive;
  if (!OpenArchive(path, &set, &archive, err)) return false;
  SSignedManifest manifest;
  if (!DescribeFileSet(set, path, &manifest)) {
    Say(err, kStrCannotSign, path.c_str());
    return false;
  }
  manifest.sequence = sequence;
  // The product's name, install name and publisher: for a signed product
  // the installer takes them from here, never from a list.
  if (product != nullptr) {
    manifest.hasProduct = true;
    manifest.product = *product;
  }
  // A damaged record is never signed: the hashes would vouch for it.
  SFileHasher hasher(&archive, err);
  set.Accept(&hasher);
  if (hasher.failed() != 0) {
    Say(err, kStrCannotSign, path.c_str());
    return false;
  }
  manifest.files = std::move(hasher.files());
  const std::string body = SignedManifestBody(manifest);
  uint8_t signature[kSignatureSize];
  if (!SignMessage(privateKey, reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                   signature, signer)) {
    Say(err, kStrBadPrivateKey, keyPath);
    return false;
  }
  // Checked with the verifier the installer uses before anything is
  // written: a manifest that cannot verify is never published. Written
  // beside and then put in place in one step, so a server never hands out
  // half of one.
  const SString sigPath = AbsoluteArgumentPath(SignaturePath(path));
  const SString newPath = sigPath + ".new";
  if (!VerifySignature(*signer, reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                       signature) ||
      !WriteWholeFile(newPath, SFileStream::kWrite, SignedManifestText(manifest, signature)) ||
      !file_system::SystemCalls().replaceWithNewFile(newPath.c_str(), sigPath.c_str())) {
    file_system::SystemCalls().deleteFile(newPath.c_str());
    Say(err, kStrCannotSign, path.c_str());
    return false;
  }
  Say(out, kStrSignedArchive, path.c_str(), sigPath);
  out.flush();
  return true;
}

int RunKeygen(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!SigningAvailable()) {
    Say(err, kStrSigningUnavailable, "keygen");
    return kExitFailure;
  }
  const std::string name = args.Positionals()[0];
  const SString keyPath = AbsoluteArgumentPath(name + ".key");
  const SString publicPath = AbsoluteArgumentPath(name + ".pub");
  for (const SString& path : {keyPath, publicPath}) {
    if (SFileSpec(path).Exists()) {
      Say(err, kStrFileExists, path);
      return kExitFailure;
    }
  }
  std::string privateKey;
  SPublicKey publicKey;
  if (!GenerateKeyPair(&privateKey, &publicKey)) {
    Say(err, kStrCannotMakeKey, name.c_str());
    return kExitFailure;
  }
  // Created new and readable by this user only; never replaces a file, so
  // a link planted at the name cannot redirect the key.
  if (!WriteWholeFile(keyPath, SFileStream::kCreatePrivate, privateKey)) {
    Say(err, kStrCannotWrite, keyPath);
    return kExitFailure;
  }
  const std::string publicText = std::string(PublicKeyText(publicKey).c_str()) + "\n";
  if (!WriteWholeFile(publicPath, SFileStream::kCreateNew, publicText)) {
    Say(err, kStrCannotWrite, publicPath);
    SFileSpec(keyPath).Delete(false);  // a key without its public half is of no use
    return kExitFailure;
  }
  Say(out, kStrKeyPairWritten, keyPath, publicPath);
  return kExitOk;
}

int RunSign(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!SigningAvailable()) {
    Say(err, kStrSigningUnavailable, "sign");
    return kExitFailure;
  }
  uint64_t sequence = static_cast<uint64_t>(std::time(nullptr));
  if (args.Has("--sequence") && !ParseSequenceText(args.Value("--sequence"), &sequence)) {
    Say(err, kStrBadSequence, args.Value("--sequence").c_str());
    return kExitUsage;
  }
  const SString keyPath = AbsoluteArgumentPath(args.Value("--key"));
  std::string privateKey;
  if (!ReadPrivateKeyFile(keyPath, &privateKey)) {
    Say(err, kStrBadPrivateKey, keyPath);
    return kExitFailure;
  }
  // Naming the product makes a manifest an installer accepts for a signed
  // product; without --product-name only the fileset is signed.
  const bool named = args.Has("--product-name");
  if (!named && (args.Has("--install-name") || args.Has("--publisher"))) {
    Say(err, kStrSignNeedsProductName);
    return kExitUsage;
  }
  const SSignedProduct product = SignedProductOf(
      args.Value("--product-name"), args.Value("--install-name"), args.Value("--publisher"));
  if (named && product.name.empty()) {
    Say(err, kStrSignNeedsProductName);
    return kExitUsage;
  }
  for (const std::string& path : args.Positionals()) {
    SPublicKey signer;
    if (!SignArchiveFile(privateKey, keyPath, path, sequence, named ? &product : nullptr, &signer,
                         out, err)) {
      return kExitFailure;
    }
  }
  return kExitOk;
}

int RunSignedVerify(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  const std::string path = args.Positionals()[0];
  const SString publicPath = AbsoluteArgumentPath(args.Value("--pub"));
  SPublicKey key;
  if (!ReadPublicKeyText(publicPath, &key)) {
    Say(err, kStrBadPublicKey, publicPath);
    return kExitFailure;
  }
  SFileSet set;
  SFileStream archive;
  if (!OpenArchive(path, &set, &archive, err)) return kExitFailure;
  const SString sigPath = AbsoluteArgumentPath(SignaturePath(path));
  std::string text;
  SSignedManifest signedManifest;
  if (!ReadBoundedFile(sigPath, static_cast<int64_t>(kMaxSignedManifestSize), &text) ||
      !ReadVerifiedManifest(text, key, &signedManifest)) {
    Say(out, kStrBadSignature, sigPath);
    return kExitFailure;
  }

  int failed = 0;
  SSignedManifest actual;
  if (!DescribeFileSet(set, path, &actual)) {
    Say(err, kStrNotAnArchive, path.c_str());
    return kExitFailure;
  }
  if (actual.code != signedManifest.code || actual.version != signedManifest.version ||
      actual.archive != signedManifest.archive) {
    Say(out, kStrSignedIdentityDiffers, path.c_str());
    ++failed;
  }
  if (!SameHash(actual.fileSetHash, signedManifest.fileSetHash)) {
    Say(out, kStrFileSetNotSigned, path.c_str());
    ++failed;
  }
  SFileHasher hasher(&archive, out);
  set.Accept(&hasher);
  failed += hasher.failed();
  for (const SSignedFile& file : hasher.files()) {
    const SSignedFile* expected = signedManifest.Find(file.pathKey);
    if (expected == nullptr || !SameSignedContent(file, *expected)) {
      Say(out, kStrFileNotSigned, ToSString(file.pathKey));
      ++failed;
    }
  }
  for (const SSignedFile& file : signedManifest.files) {
    if (!hasher.Visited(file.pathKey)) {
      Say(out, kStrSignedFileMissing, ToSString(file.pathKey));
      ++failed;
    }
  }
  Say(out, kStrVerifySummary, SString::FromInt(hasher.checked()), SString::FromInt(failed));
  if (failed != 0) return kExitFailure;
  Say(out, kStrSignatureValid, sigPath, ToSString(std::to_string(signedManifest.sequence)));
  return kExitOk;
}

}  // namespace pkatool
