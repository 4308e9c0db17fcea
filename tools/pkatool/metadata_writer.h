// The publisher's side of signed release metadata
// (app/trust/release_metadata.h): the "signed" part of each role and the
// signed file around it.
#ifndef ORVA_TOOLS_PKATOOL_METADATA_WRITER_H_
#define ORVA_TOOLS_PKATOOL_METADATA_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/sstring.h"
#include "install/signature.h"

namespace pkatool {

// A key named on the command line: a private key (PEM, `pkatool keygen`'s
// NAME.key), which can sign, or a public key file (NAME.pub), which can
// only be listed in a root.
struct SMetadataKey {
  SPublicKey publicKey;
  std::string privateKeyPem;  // empty for a public key file
  std::string keyid;
};

// Reads `path`: a public key when it ends in ".pub", else a private key.
bool ReadMetadataKey(const SString& path, SMetadataKey* key);

// One role of a root: its keys and how many must sign.
struct SRoleKeySet {
  std::vector<SPublicKey> keys;
  int64_t threshold = 1;
};

// The "signed" of a root; `roles` by SRole (root, targets, snapshot,
// timestamp). A key given for several roles is listed once.
SJsonValue RootBody(int64_t version, int64_t expires, const SRoleKeySet roles[4]);
// The "signed" of a timestamp naming `snapshot` (its bytes) at its version.
SJsonValue TimestampBody(int64_t version, int64_t expires, int64_t snapshotVersion,
                         std::string_view snapshot);
SJsonValue SnapshotBody(int64_t version, int64_t expires, int64_t targetsVersion,
                        std::string_view targets);

struct STargetEntry {
  std::string path;   // relative to the release folder, "/" between names
  std::string bytes;  // the file's contents
  SJsonValue custom;  // null: none
};
SJsonValue TargetsBody(int64_t version, int64_t expires, const std::vector<STargetEntry>& targets);

// One signature entry ({"keyid", "sig"}) over the canonical form of `body`;
// false when the key cannot sign.
bool SignBody(const SJsonValue& body, const SMetadataKey& key, SJsonValue* signature);
// The file: {"signed": body, "signatures": [...]}, as JSON on one line
// (the PEM keys' line breaks escaped).
std::string MetadataFileText(const SJsonValue& body, const SJsonValue& signatures);
// Signs `body` with every key that holds a private half, and gives the file.
bool SignMetadata(const SJsonValue& body, const std::vector<SMetadataKey>& keys, std::string* text);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_METADATA_WRITER_H_
