// The publisher's signed release metadata in a run (app/trust/release_trust.h):
// where it comes from, once per run, and what it vouches for.
//
// A product is held to its publisher's metadata once it is pinned
// (app/trust/release_pin.h), or - before its first install - when the
// description the user opened names a root ("rootversion" and "rootsha256";
// a fetched list never brings one). Then, before the choice page shows
// anything and before anything is placed:
//   - the root comes from the pin, or is N.root.json from the release,
//     whose SHA-256 must be the one the description names;
//   - newer roots (N+1.root.json, ...) are followed until the release has
//     no next one, then timestamp.json, snapshot.json and targets.json are
//     checked against the trusted root and the floors;
//   - every offered fileset's signed manifest must be one the accepted
//     targets name: the same bytes (length and SHA-256), fileset code and
//     version (ReleaseNamesManifest); a manifest of another release, or of
//     a fileset the release does not have, is refused.
// The release's metadata lies in the folder "metadata" beside the
// description (or its archives) for a release on a disc or a share, and
// at URL/metadata/NAME of each repository a served fileset names, asked in
// order: the first whose files pass is taken, one that fails (stale,
// tampered with, rolled back, missing) is logged and the next is asked,
// and when all fail the run fails (never "no update").
//
// Expiry: metadata from a server must be current (an expired timestamp
// means the server is no longer kept up to date, or holds clients back on
// an old release: freeze). Metadata on a disc or a share is what the user
// holds in hand and cannot be refreshed: its expiry is not applied, so a
// disc made months ago still installs; its signatures, thresholds, the
// floors (no going back below what this computer trusted before) and the
// consistency of the files still are.
//
// The pin is recorded when the metadata passed for a product pinned
// already (the floors and the root only ever move forward, so what passed
// is kept at once, even when the pass is cancelled afterwards, as a client
// of the format keeps each file it trusted); a product's first pin is
// recorded only after the pass installed it (RecordReleasePin), as its
// publisher key is, so a cancelled first install pins nothing.
#ifndef ORVA_APP_TRUST_RELEASE_CHECK_H_
#define ORVA_APP_TRUST_RELEASE_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "app/state/run_state.h"
#include "app/trust/release_metadata.h"
#include "app/trust/release_pin.h"
#include "framework/result.h"
#include "framework/sstring.h"

// Where release metadata that is not on disk comes from.
class SMetadataFetcher {
 public:
  enum class Got {
    kFile,     // `text` holds the file
    kMissing,  // the repository answered that there is no such file
    kFailed,   // no file came; `why` says why
  };
  virtual ~SMetadataFetcher() = default;
  // Fetches `url` with a plain GET into `text` (at most kMaxMetadataSize
  // bytes), through the run's connection settings.
  virtual Got FetchMetadata(const SRunState& state, const SString& url, std::string* text,
                            SString* why) = 0;
};

struct SVerifiedRelease {
  SString from;       // the repository or folder, as the log shows it
  bool local = false;
  // Where a served fileset's manifest is named in the targets
  // ("archives/STEM.sig"); empty for a release on disk, whose archives may
  // have been renamed for the disc.
  SString archivePrefix;
  bool wasPinned = false;  // pinned before this run
  SReleasePin pin;         // the root and floors accepted
  int64_t rootVersion = 0;
  SReleaseContents contents;
};

// Settles state.release and state.releaseVerified. Ok when the product
// has no release metadata to meet, or when its metadata passed; failed
// with the text for the user otherwise (logged). `now`: seconds since
// 1970-01-01 UTC. Nothing in uninstall mode.
SResult VerifyReleaseMetadata(SRunState& state, SMetadataFetcher& fetcher, int64_t now);

// Whether the accepted release names `manifestText`, the signed manifest
// of the fileset `code` at `version` and `sequence`, read from `source`
// (the fileset's source): for a served fileset the same bytes, code and
// version at the manifest's place in the repository; for a release on disc
// (whose manifests name the disc's archive files) the fileset's code,
// version and sequence.
// `extension` is the manifest's in the repository: ".sig", or ".psig" for
// the one that also names the release's patches.
bool ReleaseNamesManifest(const SVerifiedRelease& release, const SString& code, uint32_t version,
                          uint64_t sequence, const SString& source, std::string_view manifestText,
                          const char* extension = ".sig");

// After a pass that installed what it verified: records the product's first
// pin. Nothing for a product pinned before (already recorded) or without
// release metadata.
void RecordReleasePin(const SRunState& state);

// The lowercase hex SHA-256 of `text`.
SString Sha256Hex(std::string_view text);

#endif  // ORVA_APP_TRUST_RELEASE_CHECK_H_
