#include "app/trust/signature_check.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "framework/file_spec.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "framework/stream.h"
#include "net/repository_sources.h"
#include "net/url.h"
#include "packlist/pack_list_syntax.h"
#include "registry/installed_registry.h"
#include "string_ids.h"

namespace {

SString DecimalText(uint64_t value) {
  char digits[24];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  SString text;
  while (length > 0) text += SString(&digits[--length], 1);
  return text;
}

// Reads a local manifest whole, refusing anything longer than a manifest
// may be.
bool ReadLocalManifest(const SString& path, std::string* text) {
  return ReadFileToString(path, text, static_cast<int64_t>(kMaxSignedManifestSize)) &&
         !text->empty();
}

// The repositories `source` names when it is served (not a disc or a
// folder): "URL#ARCHIVE", or several one blank apart (mirrors), each an
// http or https URL with its archive. False for any other source.
bool ServedSources(const SString& source, std::vector<SRepositorySource>* sources) {
  const SUrl url(source);
  if (url.IsValid() && url.HasScheme("file")) return false;
  *sources = ParseRepositorySources(source);
  if (sources->empty()) return false;
  for (const SRepositorySource& one : *sources) {
    const SUrl parsed(one.base);
    if (!parsed.IsValid() ||
        !(parsed.HasScheme(SUrl::HttpScheme()) || parsed.HasScheme(SUrl::HttpsScheme())) ||
        one.archive.IsEmpty()) {
      return false;
    }
  }
  return true;
}

// The manifest text for `offered`: beside its local archive, or from the
// repositories its source names, which the fetcher asks in turn, each for
// its own archive. False when there is none.
bool ObtainManifest(const SRunState& state, const SOfferedFileset& offered,
                    SSignatureFetcher& fetcher, std::string* text) {
  const SString& source = offered.source;
  SUrl url(source);
  if (url.IsValid() && url.HasScheme("file")) {
    return ReadLocalManifest(SignaturePathOf(url.ToFilePath()), text);
  }
  std::vector<SRepositorySource> sources;
  if (!ServedSources(source, &sources)) return false;
  const SString& from = sources.size() == 1 ? sources.front().base : source;
  return fetcher.FetchSignature(state, from, sources.front().archive, text) &&
         !text->empty() && text->size() <= kMaxSignedManifestSize;
}

// The key recorded for the product or any of its offered filesets. False
// when two records disagree.
bool RecordedKey(const SRunState& state, SString* key) {
  key->Empty();
  auto take = [&](const SString& code) {
    SString found;
    if (code.IsEmpty() || !GetPubKey(code, &found)) return true;
    if (key->IsEmpty()) {
      *key = found;
      return true;
    }
    return *key == found;
  };
  if (!take(state.product.code)) return false;
  for (const SOfferedFileset& offered : state.filesets) {
    if (offered.fileset && !take(offered.fileset->code)) return false;
  }
  return true;
}

// Whether `fileset` hashes to `signedHash`. List text cannot say that a
// fileset may not be uninstalled (one read from text always may), so a
// fileset signed from an archive without that flag matches the same
// fileset read from a list with it.
bool SignedHashMatches(SFileSet& fileset, const uint8_t signedHash[kSha256Size]) {
  uint8_t hash[kSha256Size];
  if (HashFileSet(fileset, hash) && std::memcmp(hash, signedHash, kSha256Size) == 0) return true;
  if (fileset.uninstall == 0) return false;
  const uint8_t flag = fileset.uninstall;
  fileset.uninstall = 0;
  const bool matches =
      HashFileSet(fileset, hash) && std::memcmp(hash, signedHash, kSha256Size) == 0;
  fileset.uninstall = flag;
  return matches;
}

// Whether `offered` comes from repositories (not a disc or a folder): the
// sources a fetcher asks.
bool ServedFrom(const SOfferedFileset& offered) {
  std::vector<SRepositorySource> sources;
  return ServedSources(offered.source, &sources);
}

// The manifest with patches for a served `offered`: false when there is
// none.
bool ObtainPatchManifest(const SRunState& state, const SOfferedFileset& offered,
                         SSignatureFetcher& fetcher, std::string* text) {
  std::vector<SRepositorySource> sources;
  if (!ServedSources(offered.source, &sources)) return false;
  const SString& from = sources.size() == 1 ? sources.front().base : offered.source;
  return fetcher.FetchPatchSignature(state, from, sources.front().archive, text) &&
         !text->empty() && text->size() <= kMaxSignedManifestSize;
}

// Checks the manifest `text` for `offered` (see the header); on success
// fills `manifest`, else gives the refusal's text. `extension` names the
// manifest's file in the repository (".sig", ".psig").
// `productFloor`: the highest sequence installed for the product (0: none).
bool CheckManifest(const SRunState& state, SOfferedFileset& offered, const SPublicKey& key,
                   uint64_t productFloor, const std::string& text, const char* extension,
                   std::shared_ptr<SSignedManifest>* verified, SString* refusal) {
  const SFileSet& fileset = *offered.fileset;
  auto refuse = [&](const SString& why) {
    *refusal = why;
    return false;
  };
  auto manifest = std::make_shared<SSignedManifest>();
  if (!ReadVerifiedManifest(text, key, manifest.get())) {
    return refuse(SString::Substitute(SString(kStrSignatureInvalid), fileset.name));
  }
  // Signed for this fileset at this version, and for exactly these entries.
  bool same = manifest->code == EscapeName(fileset.code).c_str() &&
              manifest->version == fileset.version;
  // A hand-off list is the installer's own, written after its filesets
  // were verified; the uninstaller's root has by then taken the product's
  // attributes, so only its files are checked again.
  if (same && !state.fromHandOff) {
    same = offered.listHashTaken
               ? std::memcmp(offered.listHash, manifest->fileSetHash, kSha256Size) == 0
               : SignedHashMatches(*offered.fileset, manifest->fileSetHash);
  }
  if (!same) return refuse(SString::Substitute(SString(kStrSignatureInvalid), fileset.name));
  // The product's name, install name and publisher are shown, recorded in
  // the uninstall entry and given to shortcuts: for a signed product they
  // are the publisher's word, and a list stating others is refused. A
  // manifest that does not name its product vouches for none, so it is
  // refused too rather than the list trusted.
  if (!manifest->hasProduct) {
    return refuse(SString::Substitute(SString(kStrSignedProductMissing), fileset.name));
  }
  const SSignedProduct listed =
      SignedProductOf(state.product.name.c_str(), state.product.installName.c_str(),
                      state.product.publisher.c_str());
  if (listed.name != manifest->product.name ||
      listed.installName != manifest->product.installName ||
      listed.publisher != manifest->product.publisher) {
    return refuse(SString::Substitute(SString(kStrSignedProductDiffers), fileset.name));
  }
  // No going back: neither below what this fileset was installed from nor
  // below what any fileset of the product was, so that a fileset left out
  // or removed cannot come back from an older release.
  uint64_t recorded = 0;
  if (!GetSequence(fileset.code, &recorded) || recorded < productFloor) recorded = productFloor;
  if (manifest->sequence < recorded) {
    return refuse(SString::Substitute(SString(kStrSignatureOlder), fileset.name,
                                      DecimalText(manifest->sequence), DecimalText(recorded)));
  }
  // The publisher's release names exactly this manifest: not one of
  // another release, nor of a fileset it does not have.
  if (state.release &&
      !ReleaseNamesManifest(*state.release, SString(manifest->code.c_str()), manifest->version,
                            manifest->sequence, offered.source, text, extension)) {
    return refuse(SString::Substitute(SString(kStrReleaseNotNamed), fileset.name));
  }
  *verified = std::move(manifest);
  return true;
}

// `productFloor`: the highest sequence installed for the product (0: none).
SResult VerifyOne(const SRunState& state, SOfferedFileset& offered, const SPublicKey& key,
                  uint64_t productFloor, SSignatureFetcher& fetcher) {
  const SFileSet& fileset = *offered.fileset;
  std::shared_ptr<SSignedManifest> manifest;
  SString refusal;
  // An update of a fileset installed before, from repositories: the
  // manifest with the release's patches first, checked exactly as the
  // other one; the one without them when it does not pass.
  uint64_t installed = 0;
  if (ServedFrom(offered) && GetSequence(fileset.code, &installed)) {
    std::string patchText;
    if (!ObtainPatchManifest(state, offered, fetcher, &patchText)) {
      RunLog(SString::Substitute(SString(kStrLogPatchManifestNotUsed), fileset.code,
                                 SString(kStrPatchReasonNoManifest)));
    } else if (!CheckManifest(state, offered, key, productFloor, patchText, ".psig", &manifest,
                              &refusal)) {
      RunLog(SString::Substitute(SString(kStrLogPatchManifestNotUsed), fileset.code, refusal));
      manifest.reset();
    }
  }
  if (!manifest) {
    std::string text;
    if (!ObtainManifest(state, offered, fetcher, &text)) {
      refusal = SString::Substitute(SString(kStrSignatureMissing), fileset.name);
    } else {
      CheckManifest(state, offered, key, productFloor, text, ".sig", &manifest, &refusal);
    }
  }
  if (!manifest) {
    RunLog(SString::Substitute(SString(kStrLogSignatureRefused), fileset.code, refusal));
    return SResult::Failure(refusal);
  }
  RunLog(SString::Substitute(SString(kStrLogVerified), fileset.code,
                             DecimalText(manifest->sequence)));
  offered.manifest = std::move(manifest);
  return SResult();
}

}  // namespace

void RecordProductSequence(const SRunState& state) {
  if (state.publisherKey.IsEmpty() || state.product.code.IsEmpty()) return;
  uint64_t highest = 0;
  bool any = false;
  for (const SOfferedFileset& offered : state.filesets) {
    if (!offered.selected || !offered.manifest) continue;
    any = true;
    if (offered.manifest->sequence > highest) highest = offered.manifest->sequence;
  }
  if (any) RaiseProductSequence(state.product.code, highest);
}

SString SignaturePathOf(const SString& archivePath) {
  int dot = archivePath.ReverseFind('.');
  int separator = -1;
  for (int i = 0; i < archivePath.GetLength(); ++i) {
    if (IsPathSeparator(archivePath[i])) separator = i;
  }
  if (dot <= separator + 1) dot = archivePath.GetLength();
  return archivePath.Left(dot) + ".sig";
}

SResult VerifyOfferedFilesets(SRunState& state, SSignatureFetcher& fetcher) {
  state.publisherKey.Empty();
  for (SOfferedFileset& offered : state.filesets) offered.manifest.reset();
  if (state.mode == kModeUninstall) return SResult();
  // The release first: each manifest is then checked against it.
  const SResult release =
      VerifyReleaseMetadata(state, fetcher, static_cast<int64_t>(std::time(nullptr)));
  if (!release.ok()) return release;

  SString keyText;
  OpenRegistry(false);
  const bool agreed = RecordedKey(state, &keyText);
  CloseRegistry();
  if (!agreed) {
    // Records the installer wrote hold one key per product: two keys mean
    // they were tampered with or damaged, and neither can be trusted.
    const SString refused =
        SString::Substitute(SString(kStrSignedKeysDisagree), state.product.installName);
    RunLogError(refused);
    return SResult::Failure(refused);
  }
  // What is recorded holds; a ".desc" only brings the key of a product not
  // yet installed.
  if (keyText.IsEmpty()) keyText = state.product.pubkey;
  if (keyText.IsEmpty() && state.release) {
    // The release's targets name signed manifests; without the key they
    // are signed by, no file could be checked against one as it unpacks.
    const SString refused =
        SString::Substitute(SString(kStrSignatureMissing), state.product.installName);
    RunLogError(refused);
    return SResult::Failure(refused);
  }
  if (keyText.IsEmpty()) {
    RunLog(SString::Substitute(SString(kStrLogNotVerified), state.product.installName));
    return SResult();
  }
  RunLog(SString::Substitute(SString(kStrLogKeyInForce), keyText));
  SPublicKey key;
  if (!ParsePublicKey(keyText, &key)) {
    const SString refused =
        SString::Substitute(SString(kStrSignatureInvalid), state.product.installName);
    RunLogError(refused);
    return SResult::Failure(refused);
  }
  state.publisherKey = keyText;
  OpenRegistry(false);
  uint64_t productFloor = 0;
  GetProductSequence(state.product.code, &productFloor);
  SResult result;
  for (SOfferedFileset& offered : state.filesets) {
    if (!offered.fileset) continue;
    result = VerifyOne(state, offered, key, productFloor, fetcher);
    if (!result.ok()) break;
  }
  CloseRegistry();
  if (!result.ok()) {
    RunLogError(result.error());
    for (SOfferedFileset& offered : state.filesets) offered.manifest.reset();
  }
  return result;
}
