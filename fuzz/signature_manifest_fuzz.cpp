// Reads arbitrary bytes as a signed manifest: the parser must never crash
// or allocate without bound, and a manifest it takes must write back to
// exactly the text it read (one manifest, one text), with the signed body
// as the text's start; its patches must be found by path and base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "install/signed_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SSignedManifest manifest;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  if (!ParseSignedManifest(text, &manifest, signature, &signedLength)) return 0;
  if (SignedManifestText(manifest, signature) != text) abort();
  if (SignedManifestBody(manifest) != text.substr(0, signedLength)) abort();
  for (const SSignedFile& file : manifest.files) {
    if (manifest.Find(file.pathKey) != &file) abort();
  }
  // Each patch is found by its path and base, and makes its file's data.
  for (const SSignedPatch& patch : manifest.patches) {
    if (manifest.FindPatch(patch.pathKey, patch.baseHash) != &patch) abort();
    const SSignedFile* file = manifest.Find(patch.pathKey);
    if (file == nullptr || memcmp(file->dataHash, patch.targetHash, kSha256Size) != 0) abort();
  }
  return 0;
}
