// Signed release metadata: the four roles the publisher signs, read from
// their JSON files, and the threshold signature count.
//
// The files follow The Update Framework's metadata format, version 1.0, so
// that its published review and other clients' checks apply to it. Each
// file is {"signed": {...}, "signatures": [{"keyid": K, "sig": S}, ...]};
// every signature is over the canonical JSON (framework/json.h) of
// "signed". What "signed" holds:
//   root.json (kept as N.root.json, one per version): the keys by keyid and,
//     for each role (root, targets, snapshot, timestamp), the keyids that may
//     sign it and how many of them must (threshold);
//   timestamp.json: the version, length and SHA-256 of snapshot.json; it
//     expires soonest and is re-signed often, so a server that stops being
//     updated is noticed (freeze);
//   snapshot.json: the version of targets.json, so that files of
//     different releases cannot be mixed;
//   targets.json: the files of the release with their lengths and SHA-256,
//     and our own data on each in "custom" (see SReleaseFileset).
// Every "signed" has "_type" (the role), "spec_version" (major 1),
// "version" (a positive integer) and "expires" ("YYYY-MM-DDTHH:MM:SSZ").
//
// Keys are ECDSA P-256: {"keytype": "ecdsa", "scheme":
// "ecdsa-sha2-nistp256", "keyval": {"public": PEM}}, the keyid being the
// hex SHA-256 of the key's canonical JSON; a signature is the hex of its
// DER form. A key of another type can sign nothing here: it is skipped.
#ifndef ORVA_APP_TRUST_RELEASE_METADATA_H_
#define ORVA_APP_TRUST_RELEASE_METADATA_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "install/signature.h"

enum class SRole { kRoot, kTargets, kSnapshot, kTimestamp };
constexpr int kRoleCount = 4;

// "root", "targets", "snapshot", "timestamp": the role's "_type" and the
// stem of its file name.
const char* RoleName(SRole role);

// The largest metadata file read. Targets name every archive of a product's
// releases; a few thousand fit in far less.
constexpr size_t kMaxMetadataSize = 4u << 20;

// The format version ("spec_version") the publisher's tools write.
constexpr char kMetadataFormatVersion[] = "1.0.31";

struct SRoleKeys {
  std::vector<std::string> keyids;
  int64_t threshold = 0;
};

struct SRootMetadata {
  int64_t version = 0;
  int64_t expires = 0;  // seconds since 1970-01-01 UTC
  bool consistentSnapshot = false;
  std::map<std::string, SPublicKey> keys;  // the keys we can verify with
  SRoleKeys roles[kRoleCount];             // by SRole

  const SRoleKeys& Role(SRole role) const { return roles[static_cast<int>(role)]; }
};

// What timestamp and snapshot state of the file they name.
struct SMetaFileInfo {
  int64_t version = 0;
  int64_t length = -1;  // -1: not stated
  bool hasSha256 = false;
  uint8_t sha256[kSha256Size] = {};
};

struct STimestampMetadata {
  int64_t version = 0;
  int64_t expires = 0;
  SMetaFileInfo snapshot;  // snapshot.json
};

struct SSnapshotMetadata {
  int64_t version = 0;
  int64_t expires = 0;
  SMetaFileInfo targets;  // targets.json
};

struct STargetFile {
  std::string path;
  int64_t length = 0;
  uint8_t sha256[kSha256Size] = {};
  SJsonValue custom;  // null when the target has none
};

struct STargetsMetadata {
  int64_t version = 0;
  int64_t expires = 0;
  std::vector<STargetFile> targets;  // sorted by path
};

// One signature of a metadata file, as read; `valid` is false for text that
// is not a DER signature in hex (it counts for nothing).
struct SMetadataSignature {
  std::string keyid;
  bool valid = false;
  uint8_t signature[kSignatureSize] = {};
};

// A metadata file read as JSON: "signed", its canonical form (what the
// signatures cover) and the signatures.
struct SSignedEnvelope {
  SJsonValue body;
  std::string canonical;
  std::vector<SMetadataSignature> signatures;
};

// Reads the outer form. False for text that is not JSON within
// kMaxMetadataSize, or not an object of exactly "signed" (an object) and
// "signatures" (an array of objects with string "keyid" and "sig").
bool ReadEnvelope(std::string_view text, SSignedEnvelope* envelope);

// Each reads the "signed" of its role: right "_type", "spec_version" 1.x,
// positive version, valid expiry, every field of the right type. False on
// anything else.
bool ReadRootMetadata(const SJsonValue& body, SRootMetadata* root);
bool ReadTimestampMetadata(const SJsonValue& body, STimestampMetadata* timestamp);
bool ReadSnapshotMetadata(const SJsonValue& body, SSnapshotMetadata* snapshot);
bool ReadTargetsMetadata(const SJsonValue& body, STargetsMetadata* targets);

// How many distinct keys of `role` in `root` made a valid signature over
// the envelope's canonical "signed". A key listed twice, or signing twice
// (under the same keyid or another one), counts once; a keyid the role does
// not list counts for nothing, even when it names a key of another role.
int64_t CountRoleSignatures(const SSignedEnvelope& envelope, const SRootMetadata& root, SRole role);
bool MeetsThreshold(const SSignedEnvelope& envelope, const SRootMetadata& root, SRole role);

// "YYYY-MM-DDTHH:MM:SSZ" to seconds since 1970-01-01 UTC, and back.
bool ParseMetadataTime(std::string_view text, int64_t* seconds);
std::string MetadataTimeText(int64_t seconds);

// The key's JSON object, and its keyid.
SJsonValue KeyJson(const SPublicKey& key);
std::string KeyId(const SPublicKey& key);

// What a release's targets carry for the installer, in their "custom":
//   a fileset's signed manifest (archives/STEM.sig):
//     {"fileset": CODE, "version": "8 hex digits", "sequence": N}
//     - the manifest's fileset code, version word and sequence;
//   a product (products/CODE.txt, the package server's manifest):
//     {"product": CODE, "sequence": N} - the product's release sequence,
//     raised with each release;
// targets with neither are left alone.
struct SReleaseFileset {
  std::string path;
  std::string code;
  uint32_t version = 0;
  uint64_t sequence = 0;
  int64_t length = 0;
  uint8_t sha256[kSha256Size] = {};
};

struct SReleaseProduct {
  std::string path;
  std::string code;
  uint64_t sequence = 0;
};

struct SReleaseContents {
  std::vector<SReleaseFileset> filesets;
  std::vector<SReleaseProduct> products;
};

// False when a target's custom data names a fileset or product but does not
// hold the fields above with the right types.
bool ReadReleaseContents(const STargetsMetadata& targets, SReleaseContents* contents);

#endif  // ORVA_APP_TRUST_RELEASE_METADATA_H_
