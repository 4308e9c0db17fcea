// SListScan: turns list text into run state.
//
// A list is scanned element by element with the pack list syntax
// (packlist/pack_list_syntax.h):
//   product      sets the product identity (a fetched list must name the
//                product the opened list named: the same code and install
//                code, or it is invalid); in the opened list its
//                "listsrc" may name a list on the package server that takes
//                the place of the rest (a fetched list's "listsrc" is not
//                followed, so no chain of lists depends on what a server
//                sends); the publisher key ("pubkey") and release root
//                ("rootversion", "rootsha256", both or neither) are taken
//                from the opened list only;
//   /product     ends the scan once a product has been seen;
//   fileset      becomes an offered fileset, read as the mode asks: the whole
//                fileset from the text (update), the fileset head of its
//                archive beside the description (install), or the element's
//                attributes alone (uninstall);
//   uninstall    sets uninstall mode; in a fetched list it makes the list
//                invalid (a server never turns a run into an uninstall);
//   cleanup, self_update
//                act only in a hand-off list (one the installer wrote for
//                itself into its private hand-off folder): delete an old copy
//                of the installer in the sandbox folder, name the copy to
//                replace.
// Codes that become folder and file names (product, install and uninstall
// fileset codes, uninstall list names) must be plain names (IsSafeEntryName);
// a list with another is invalid.
// Other elements are skipped. Nothing here shows anything; what the scan
// cannot do itself (fetching a list, showing the product's name) it asks of
// its host.
#ifndef ORVA_APP_RECORDS_LIST_SCAN_H_
#define ORVA_APP_RECORDS_LIST_SCAN_H_

#include <cstddef>
#include <string>

#include "app/state/run_state.h"
#include "framework/file_spec.h"
#include "framework/sstring.h"

class SAttributeTable;

// The most a list fetched from the package server may hold. A list is read
// into memory whole; anything longer is no list (the fetch fails).
constexpr size_t kMaxFetchedListBytes = 16u * 1024 * 1024;

// What the scan needs from outside.
class SListScanHost {
 public:
  virtual ~SListScanHost() = default;
  // The product element has set the identity. Called before any list is
  // fetched for it, so that what the fetch shows already carries the name.
  virtual void ProductIdentified(const SProductIdentity& product) = 0;
  // The built-in package server URL; empty when there is none.
  virtual SString DefaultServerUrl() = 0;
  // Fetches the list at the http URL `url` into `text`. False when no list
  // came (the user gave up, or this build cannot fetch). A list longer than
  // kMaxFetchedListBytes is no list: the fetch stops reading past it and
  // answers false, and the scan refuses a longer text from any host.
  virtual bool FetchList(const SString& url, std::string* text) = 0;
};

enum class SListScanResult {
  kOk,         // scanned to the end of the text or to "/product"
  kInvalid,    // a fileset could not be read: nothing may be installed
  kAbandoned,  // a list source took the place of the rest and gave no list
};

// Whether `list` is one of the installer's own hand-off lists, which alone
// may carry cleanup and self_update: a file the file services trust as one
// (IsTrustedHandOffFile: a regular file of this user in the private hand-off
// folder, SFileSpec::kHandOffFolder), never merely a file in a folder that
// others may write to.
bool IsHandOffListFile(const SFileSpec& list);

class SListScan {
 public:
  // `programName` and `programVersion` go into the client identification
  // sent to the package server.
  SListScan(SRunState& state, SListScanHost& host, const SString& programName,
            const SString& programVersion);
  SListScan(const SListScan&) = delete;
  SListScan& operator=(const SListScan&) = delete;

  // Scans the NUL-terminated text of the opened list into the run state; its
  // product may name a list source. `handOff`: the text is a hand-off list
  // (IsHandOffListFile).
  SListScanResult Scan(const char* text, bool handOff);

  // Fetches the list at `url` through the host into `text`. False (and
  // `text` empty) when the URL is not an http URL, no list came, or the list
  // is longer than kMaxFetchedListBytes. The URL becomes the connection's
  // URL.
  bool FetchFromUrl(const SString& url, std::string* text);
  // Scans the NUL-terminated text of a list fetched from the package server:
  // never a hand-off list, and its product's list source is not followed
  // (the rest of the list is read as if it had none). Never kAbandoned.
  SListScanResult ScanFetched(const char* text);

 private:
  // Where a text came from decides what it may do.
  enum class Origin {
    kOpened,   // the opened list: may name a list source
    kHandOff,  // the opened list, a hand-off list: also cleanup, self_update
    kFetched,  // fetched from the server: no list source, no hand-off
  };

  SListScanResult ScanText(const char* text, Origin origin);
  bool ReadProduct(const SAttributeTable& attributes);
  // "rootversion" and "rootsha256" of the opened list's product element;
  // false when only one is there or either is malformed.
  bool ReadReleaseRoot(const SAttributeTable& attributes);
  // Whether a product element names the product already identified: the
  // same code and install code (an absent install code is the code).
  bool SameProductCodes(const SAttributeTable& attributes) const;
  // Fetches the list a product's "listsrc" names and scans it in place of
  // the rest of the opened list.
  SListScanResult FollowListSource(const SString& listSource);
  bool ReadFileSet(const char* searchedFrom, const SAttributeTable& attributes, Origin origin,
                   const char** next);
  // A fileset read in place from list text. `offerChoice`: offered for a
  // choice (a description's list), its default decides whether it starts
  // selected; otherwise it is always selected.
  // `written`: the list was written by a package server or by the
  // installer itself, which mark every uninstallable fileset "uninstall";
  // a fileset without the mark is then not recorded for uninstalling.
  bool ReadUpdateFileSet(const char* searchedFrom, const SAttributeTable& attributes,
                         bool offerChoice, bool written, const char** next);
  bool ReadInstallFileSet(const SAttributeTable& attributes);
  bool ReadUninstallFileSet(const SAttributeTable& attributes);
  void NoteTopItem(const SFileSet& fileset);
  void Cleanup(const SAttributeTable& attributes);
  void SelfUpdate(const SAttributeTable& attributes);

  SRunState& m_state;
  SListScanHost& m_host;
  SString m_programName;
  SString m_programVersion;
  // Kept over the whole run: a list fetched for a product continues it.
  bool m_productSeen = false;
  bool m_uninstallableSeen = false;
};

#endif  // ORVA_APP_RECORDS_LIST_SCAN_H_
