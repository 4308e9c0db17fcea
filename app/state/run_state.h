// SRunState: what one run of the installer knows, as plain data.
//
// The list scan fills it from list text (app/records/list_scan.h); the choice page
// reads and writes the selection and the location; the passes read it and
// leave their outcome in it. Nothing here shows anything: the window shows
// what the run sequence (app/run/updater_run.h) takes from here.
#ifndef ORVA_APP_STATE_RUN_STATE_H_
#define ORVA_APP_STATE_RUN_STATE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "app/state/options.h"
#include "app/state/verb_text.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "framework/file_spec.h"
#include "framework/sstring.h"
#include "net/net_session.h"
#include "packlist/file_set.h"
#include "packlist/version.h"

// The publisher's release metadata a run accepted (app/trust/release_check.h).
struct SVerifiedRelease;

// The product the list describes (its "product" element, or the first
// fileset of a list without one).
struct SProductIdentity {
  SString code;
  SString name;
  SVersion version = 0;
  SString installCode;  // "install_code", else the code
  SString installName;  // "install_name", else the name
  // The names in the user's language ("name.TAG", "install_name.TAG"),
  // shown to the user; empty: the names above. The names above stay what
  // identifies the product: records, signatures, shortcuts, the log.
  SString shownName;
  SString shownInstallName;
  const SString& ShownName() const { return shownName.IsEmpty() ? name : shownName; }
  const SString& ShownInstallName() const {
    return shownInstallName.IsEmpty() ? installName : shownInstallName;
  }
  // The list's names in every language, as attribute text (' name.de="..."
  // install_name.de="..."'): written again on the product element of the
  // uninstall index and of hand-off lists, so that an uninstall or a
  // restarted copy shows them too.
  SString localizedNames;
  bool internet = false;  // Start It Now! looks for updates first
  SString publisher;      // "publisher": who makes the product (may be empty)
  // "pubkey": the publisher's public key (its text form), taken only from
  // the opened ".desc" or a hand-off list, never from a fetched list.
  SString pubkey;
  // "rootversion" and "rootsha256": the publisher's release metadata root
  // (app/trust/release_check.h) the product is pinned to at its first
  // install - its version and the lowercase hex SHA-256 of its file's bytes.
  // Taken like "pubkey", never from a fetched list; 0 and empty: none.
  int64_t rootVersion = 0;
  SString rootSha256;
};

// The package server connection: where lists and archive items come from
// and how the installer names itself to the server.
struct SServerConnection {
  SString url;
  SString productCode;
  SString clientIdentification;  // "NAME CODE/VERSION (OS OSVERSION)"
};

// One fileset offered to the user, in the order of the list's fileset
// elements, with the place its data comes from.
struct SOfferedFileset {
  std::unique_ptr<SFileSet> fileset;  // code, name, version, uninstall flag, tree
  // The fileset's name in the user's language ("name.TAG" of its element),
  // shown in the component tree; empty: the fileset's name.
  SString shownName;
  const SString& ShownName() const { return shownName.IsEmpty() ? fileset->name : shownName; }
  // The group in the user's language ("grp.TAG"); empty: the group.
  SString shownGroup;
  const SString& ShownGroup() const { return shownGroup.IsEmpty() ? group : shownGroup; }
  // The element's names and groups in every language, as attribute text,
  // written again on its line of the uninstall index and of hand-off lists.
  SString localizedNames;
  SString group;                      // "grp": group names separated by "\"
  bool optional = false;              // shown in the component tree; may be left out
  bool isDefault = true;              // chosen by Easy Install
  bool selected = true;               // takes part in the pass
  // The fileset's data: a "file:" URL of its archive (product description),
  // or the list's "filesrc" (pack lists and uninstall lists).
  SString source;
  // The hash its signature must state, when taken before the scan changed
  // the fileset (the uninstaller takes the product root's attributes, which
  // the product's own signature vouches for); otherwise it is computed
  // from the fileset when it is verified.
  bool listHashTaken = false;
  uint8_t listHash[kSha256Size] = {};
  // The publisher's signed manifest, once verified (app/trust/signature_check.h):
  // each file is checked against it as it unpacks.
  std::shared_ptr<const SSignedManifest> manifest;
};

// What the selected filesets need on disk (the space check).
struct SSpaceNeed {
  // Bytes placed in the install location's volume, and in the system
  // folder's volume (everything placed outside the install location).
  uint64_t locationBytes = 0;
  uint64_t systemBytes = 0;
  // Files counted, for the progress of the pass.
  uint32_t fileCount = 0;
};

// What the last pass left behind, beside the result it answers with
// (app/passes/run_steps.h).
struct SRunResults {
  // Set by the "stop" command; the pass looks at it between its steps.
  bool cancelled = false;
  // A new copy of the installer took over the rest of the run: this copy
  // starts nothing and only ends.
  bool handedOver = false;
};

struct SRunState {
  // The command line's options for this run (app/state/options.h): the one
  // copy the run and its parts read.
  SRunOptions options;
  UpdaterMode mode = kModeUpdate;
  // No one answers questions (--quiet, --passive): what would be asked is
  // decided, and a failed transfer is tried again a few times first.
  bool unattended = false;
  SProductIdentity product;
  SServerConnection server;
  // The run's network session: the package server's chain and the settings
  // every request of the run shares (the product steps set them). Shared
  // with the steps' own request, which may outlive a state that is
  // replaced; made with the state.
  std::shared_ptr<SNetSession> network = std::make_shared<SNetSession>();
  // The list came from one of the installer's own hand-off lists.
  bool fromHandOff = false;
  // The publisher key every fileset of this run is verified against (its
  // text form); empty: the product is not signed and nothing is verified.
  SString publisherKey;
  // The publisher's release metadata this run accepted (app/trust/release_check.h),
  // once per run; `releaseVerified` false: the product has none.
  bool releaseVerified = false;
  std::shared_ptr<const SVerifiedRelease> release;

  // Empty: no list has been loaded yet.
  std::vector<SOfferedFileset> filesets;
  // Fileset elements marked "optional", counted as the list names them.
  int optionalCount = 0;
  // The top item of the product's own fileset (what the install location
  // will hold).
  SString topItemName;
  bool topItemIsFolder = true;

  // The document this run read last and took, and its SHA-256: what the
  // user chose from when the offer to continue as administrator is taken.
  SString seenDocumentPath;
  SString seenDocumentSha256;
  // The ".desc" file the list came from (install mode only).
  SFileSpec descriptionFile;
  // The copy of the installer a hand-off list asks to replace.
  SFileSpec selfUpdateTarget;
  // The folder the product is or will be installed in. A chosen folder
  // that does not exist yet is made only when the pass starts.
  SFileSpec installLocation;
  // The folders this run made for the chosen location, outermost first:
  // removed again while empty when the run installs nothing in them.
  std::vector<SString> madeLocationFolders;
  // What the last look at the install location found: the "will be
  // created" sentence, whether a file could be made there, and what the
  // selected filesets need.
  SString locationSentence;
  bool locationNotWritable = true;
  SSpaceNeed spaceNeed;

  // The choice page's pop-up has its second item chosen: Custom Install,
  // or Partial Uninstall (then only the selected filesets are removed).
  bool customChoice = false;

  SRunResults results;

  // The install location names an existing folder.
  bool LocationUsable() const {
    return installLocation.IsValid() && installLocation.Exists() && installLocation.IsFolder();
  }
};

#endif  // ORVA_APP_STATE_RUN_STATE_H_
