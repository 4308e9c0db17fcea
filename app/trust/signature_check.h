// The publisher's signatures over what a run installs.
//
// A product whose ".desc" names a publisher key ("pubkey" on its product
// element) installs only filesets signed by that key. The key is recorded
// in the installed-product registry with the product and its filesets at
// the first install, and from then on every run for them (update, a refresh
// before the product starts, self-update) requires that key, whatever a
// fetched list says: a list from a server can neither remove nor change it.
//
// Before anything is shown from a list or placed from it, each offered
// fileset's signed manifest (STEM.sig) is read - beside its local archive,
// or from the package server - and must
//   - carry a valid signature by the key in force,
//   - name the fileset's code and version,
//   - name the product as the list does: its name, install name and
//     publisher (a manifest that names no product is refused),
//   - state the hash of the fileset as it was read (every attribute of every
//     entry: destinations, launch and shortcut flags, dates),
//   - carry a sequence number not lower than the one recorded for the
//     fileset, nor than the highest recorded for the product (no going
//     back to an older signed release, also for a fileset never installed
//     or removed since).
// Records that name different keys for the product and its filesets are
// refused: the installer never writes them so.
// The verified manifest then travels with the fileset, and each file is
// checked against it as it unpacks (install/verifying_unpacker.h).
//
// In an update of a fileset installed before, from a repository (not a
// disc), the manifest that also names the release's binary patches
// (STEM.psig) is asked for first and must pass every check above (the
// release, when the product is held to one, naming it as "STEM.psig");
// when it is missing or refused, the log says why and STEM.sig is taken as
// before, so the update then fetches whole files.
//
// A product without a key anywhere installs as before, and the log says it
// was not verified.
#ifndef ORVA_APP_TRUST_SIGNATURE_CHECK_H_
#define ORVA_APP_TRUST_SIGNATURE_CHECK_H_

#include <string>

#include "app/state/run_state.h"
#include "app/trust/release_check.h"
#include "framework/result.h"
#include "framework/sstring.h"

// Where manifests and release metadata that are not on disk come from.
class SSignatureFetcher : public SMetadataFetcher {
 public:
  virtual ~SSignatureFetcher() = default;
  // The signed manifest of archive `archive` from the repository at
  // `serverUrl` (a package server or a static repository; or the fileset's
  // whole source, several mirrors one blank apart, each "URL#ARCHIVE") into
  // `text` (at most kMaxSignedManifestSize bytes). False when none came: the
  // server has none, does not know the request, or cannot be reached.
  virtual bool FetchSignature(const SRunState& state, const SString& serverUrl,
                              const SString& archive, std::string* text) = 0;
  // The same for the manifest that also names the release's binary patches
  // (STEM.psig), which a release without patches does not have.
  virtual bool FetchPatchSignature(const SRunState& state, const SString& serverUrl,
                                   const SString& archive, std::string* text) {
    (void)state;
    (void)serverUrl;
    (void)archive;
    (void)text;
    return false;
  }
};

// Settles state.publisherKey and the publisher's release metadata
// (app/trust/release_check.h: a product held to it must have a publisher
// key too, and each manifest must be one its release names), and verifies
// every offered fileset against them (nothing in uninstall mode, which
// installs nothing). Ok when the run may go on; failed with a text naming
// the fileset that failed. Reads the installed-product registry.
SResult VerifyOfferedFilesets(SRunState& state, SSignatureFetcher& fetcher);

// After a pass that installed what it verified: raises the product's
// recorded sequence (GetProductSequence) to the highest sequence of the
// selected filesets' manifests. Nothing for a product that is not signed.
void RecordProductSequence(const SRunState& state);

// The path of the signed manifest of the archive at `archivePath`: its name
// with ".sig" in place of its extension.
SString SignaturePathOf(const SString& archivePath);

#endif  // ORVA_APP_TRUST_SIGNATURE_CHECK_H_
