/*
 * Builds the "signed" JSON of the four metadata roles and the signed file around it. Each body
 * starts from CommonBody's type, format version, version and expiry; timestamp and snapshot then
 * describe one other file's bytes through FileInfo, targets describe each release file, and root
 * gives the keys and thresholds of every role. SignMetadata signs the body once per distinct
 * private key through SignBody and wraps body and signatures with MetadataFileText.
 */
#include "tools/pkatool/metadata_writer.h"

#include <utility>

#include "app/trust/release_metadata.h"
#include "install/signature_forms.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/signing.h"

namespace pkatool {
namespace {

SJsonValue Text(std::string text) { return SJsonValue::String(std::move(text)); }

// The fields every role's "signed" starts with.
SJsonValue CommonBody(SRole role, int64_t version, int64_t expires) {
  SJsonValue body = SJsonValue::Object();
  body.Set("_type", Text(RoleName(role)));
  body.Set("spec_version", Text(kMetadataFormatVersion));
  body.Set("version", SJsonValue::Integer(version));
  body.Set("expires", Text(MetadataTimeText(expires)));
  return body;
}

// {"length": N, "hashes": {"sha256": HEX}}, with "version" when given.
SJsonValue FileInfo(std::string_view bytes, int64_t version) {
  uint8_t digest[kSha256Size] = {};
  Sha256(bytes.data(), bytes.size(), digest);
  SJsonValue hashes = SJsonValue::Object();
  hashes.Set("sha256", Text(HexText(digest, kSha256Size).c_str()));
  SJsonValue info = SJsonValue::Object();
  info.Set("length", SJsonValue::Integer(static_cast<int64_t>(bytes.size())));
  info.Set("hashes", std::move(hashes));
  // Zero leaves the version out. TargetsBody passes 0, so target entries carry none, while
  // timestamp and snapshot give the version of the file they name.
  if (version > 0) info.Set("version", SJsonValue::Integer(version));
  return info;
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The length check comes first so that text.size() - end.size() cannot wrap for a text shorter
  // than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool ReadMetadataKey(const SString& path, SMetadataKey* key) {
  SMetadataKey result;
  if (EndsWith(path.c_str(), ".pub")) {
    if (!ReadPublicKeyFile(path, &result.publicKey)) return false;
  } else {
    uint8_t signature[kSignatureSize];
    const uint8_t nothing = 0;
    // Signing nothing gives the key's public half and proves it can sign.
    if (!ReadPrivateKeyFile(path, &result.privateKeyPem) ||
        !SignMessage(result.privateKeyPem, &nothing, 0, signature, &result.publicKey)) {
      return false;
    }
  }
  // The keyid is taken from the public half either way, so a private key and its .pub give the
  // same keyid.
  result.keyid = KeyId(result.publicKey);
  *key = std::move(result);
  // `key` is filled even when the keyid is empty; that case is reported as a failure.
  return !key->keyid.empty();
}

SJsonValue RootBody(int64_t version, int64_t expires, const SRoleKeySet roles[4]) {
  SJsonValue body = CommonBody(SRole::kRoot, version, expires);
  body.Set("consistent_snapshot", SJsonValue::Bool(false));
  SJsonValue keys = SJsonValue::Object();
  SJsonValue roleObjects = SJsonValue::Object();
  for (int i = 0; i < kRoleCount; ++i) {
    SJsonValue keyids = SJsonValue::Array();
    std::vector<std::string> listed;
    // Each key is Set in "keys" under its keyid, so a key in several roles is Set again under the
    // same id. `listed` stops a key given twice to one role from appearing twice in that role's
    // "keyids".
    for (const SPublicKey& key : roles[i].keys) {
      const std::string keyid = KeyId(key);
      keys.Set(keyid, KeyJson(key));
      bool seen = false;
      for (const std::string& other : listed) seen = seen || other == keyid;
      if (seen) continue;
      listed.push_back(keyid);
      keyids.Append(Text(keyid));
    }
    SJsonValue role = SJsonValue::Object();
    role.Set("keyids", std::move(keyids));
    role.Set("threshold", SJsonValue::Integer(roles[i].threshold));
    // Index i is used as the SRole, so `roles` must follow SRole's order.
    roleObjects.Set(RoleName(static_cast<SRole>(i)), std::move(role));
  }
  body.Set("keys", std::move(keys));
  body.Set("roles", std::move(roleObjects));
  return body;
}

SJsonValue TimestampBody(int64_t version, int64_t expires, int64_t snapshotVersion,
                         std::string_view snapshot) {
  SJsonValue body = CommonBody(SRole::kTimestamp, version, expires);
  SJsonValue meta = SJsonValue::Object();
  meta.Set("snapshot.json", FileInfo(snapshot, snapshotVersion));
  body.Set("meta", std::move(meta));
  return body;
}

SJsonValue SnapshotBody(int64_t version, int64_t expires, int64_t targetsVersion,
                        std::string_view targets) {
  SJsonValue body = CommonBody(SRole::kSnapshot, version, expires);
  SJsonValue meta = SJsonValue::Object();
  meta.Set("targets.json", FileInfo(targets, targetsVersion));
  body.Set("meta", std::move(meta));
  return body;
}

SJsonValue TargetsBody(int64_t version, int64_t expires, const std::vector<STargetEntry>& targets) {
  SJsonValue body = CommonBody(SRole::kTargets, version, expires);
  SJsonValue files = SJsonValue::Object();
  for (const STargetEntry& target : targets) {
    SJsonValue info = FileInfo(target.bytes, 0);
    if (!target.custom.IsNull()) info.Set("custom", target.custom);
    files.Set(target.path, std::move(info));
  }
  body.Set("targets", std::move(files));
  return body;
}

bool SignBody(const SJsonValue& body, const SMetadataKey& key, SJsonValue* signature) {
  if (key.privateKeyPem.empty()) return false;
  // The signature covers CanonicalJson of the body, not the text MetadataFileText writes, so a
  // verifier must canonicalize "signed" the same way.
  const std::string canonical = CanonicalJson(body);
  uint8_t raw[kSignatureSize];
  SPublicKey signer;
  if (!SignMessage(key.privateKeyPem, reinterpret_cast<const uint8_t*>(canonical.data()),
                   canonical.size(), raw, &signer)) {
    return false;
  }
  uint8_t der[kMaxDerSignatureSize];
  // DER signatures vary in length, so the buffer has the maximum size and only `length` bytes go
  // to hex.
  const size_t length = SignatureToDer(raw, der);
  SJsonValue entry = SJsonValue::Object();
  entry.Set("keyid", Text(key.keyid));
  entry.Set("sig", Text(HexText(der, length).c_str()));
  *signature = std::move(entry);
  return true;
}

std::string MetadataFileText(const SJsonValue& body, const SJsonValue& signatures) {
  SJsonValue file = SJsonValue::Object();
  file.Set("signed", body);
  file.Set("signatures", signatures);
  return JsonText(file) + "\n";
}

bool SignMetadata(const SJsonValue& body, const std::vector<SMetadataKey>& keys, std::string* text) {
  SJsonValue signatures = SJsonValue::Array();
  std::vector<std::string> signedBy;
  for (const SMetadataKey& key : keys) {
    // Public-only keys are skipped, so a list with no private key still succeeds with an empty
    // "signatures" array.
    if (key.privateKeyPem.empty()) continue;
    bool seen = false;
    for (const std::string& keyid : signedBy) seen = seen || keyid == key.keyid;
    if (seen) continue;
    SJsonValue signature;
    // The first failure returns at once and leaves `text` unchanged; a keyid given twice signs
    // only once.
    if (!SignBody(body, key, &signature)) return false;
    signatures.Append(std::move(signature));
    signedBy.push_back(key.keyid);
  }
  *text = MetadataFileText(body, signatures);
  return true;
}

}  // namespace pkatool
