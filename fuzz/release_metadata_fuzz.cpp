// Reads arbitrary text as a signed release metadata file and as each role's
// "signed", as the installer does with what a server sends: nothing may
// crash, leak or read out of bounds, whatever the server sends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/trust/release_metadata.h"
#include "app/trust/release_trust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SSignedEnvelope envelope;
  if (ReadEnvelope(text, &envelope)) {
    SRootMetadata root;
    STimestampMetadata timestamp;
    SSnapshotMetadata snapshot;
    STargetsMetadata targets;
    SReleaseContents contents;
    if (ReadRootMetadata(envelope.body, &root)) {
      for (int i = 0; i < kRoleCount; ++i) CountRoleSignatures(envelope, root, static_cast<SRole>(i));
    }
    ReadTimestampMetadata(envelope.body, &timestamp);
    ReadSnapshotMetadata(envelope.body, &snapshot);
    if (ReadTargetsMetadata(envelope.body, &targets)) ReadReleaseContents(targets, &contents);
  }
  // The same text as a trusted root and as the next one.
  SReleaseTrust trust;
  if (trust.LoadTrustedRoot(text)) trust.UpdateRoot(text);
  return 0;
}
