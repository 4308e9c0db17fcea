// The release metadata a product is pinned to on this computer: the root
// (app/trust/release_metadata.h) trusted last and the version floors, kept
// per product in the installer's own state.
//
// A product whose description names a root ("rootversion", "rootsha256")
// is pinned at its first install; from then on every run for it requires
// the publisher's metadata, whatever a list says (app/trust/release_check.h).
//
// Each product has one file, "CODE" in the folder "Trust" of the sandbox
// folder of the run's scope: private to this user (POSIX: folder 0700,
// file 0600), refused when the folder or the file is a link or another
// user's, the code a plain entry name. The file is written whole under a
// part name and put in place in one step, so a crash leaves the old pin or
// the new one. Its form (LF line ends):
//   orva-release-pin 1
//   floors TIMESTAMP SNAPSHOT TARGETS
//   the root's text, to the end of the file
#ifndef ORVA_APP_TRUST_RELEASE_PIN_H_
#define ORVA_APP_TRUST_RELEASE_PIN_H_

#include <string>

#include "app/trust/release_trust.h"
#include "framework/sstring.h"

// The folder of the pins in the sandbox folder.
constexpr const char* kReleasePinFolderName = "Trust";

struct SReleasePin {
  std::string rootText;
  SReleaseFloors floors;
};

enum class SPinLookup {
  kNone,      // the product is not pinned
  kPinned,    // `pin` holds what was recorded
  kDamaged,   // something stands there that cannot be read or trusted
};

// What is recorded for the product `code`. A code that is no plain entry
// name has no pin (no product with it is ever installed).
SPinLookup LoadReleasePin(const SString& code, SReleasePin* pin);
// Records `pin` for `code`, in place of what was there. False when it
// cannot be written (the old pin then stays).
bool SaveReleasePin(const SString& code, const SReleasePin& pin);

// Deletes the pin of `code` (a link at its name goes, never what it names),
// and the folder of the pins when none is left: a product's pin goes with
// its uninstall, as its publisher key does.
void RemoveReleasePin(const SString& code);

// The folder of the pins (no final separator); empty when there is no
// sandbox folder.
SString ReleasePinFolderPath();

// Tests: the pins live in `folder` instead (empty: the sandbox folder's).
void SetReleasePinFolderForTesting(const SString& folder);

#endif  // ORVA_APP_TRUST_RELEASE_PIN_H_
