// SListScan: turns list text into run state.
//
// A list is scanned element by element with the pack list syntax
// (packlist/pack_list_syntax.h):
//   product      sets the product identity; its "listsrc" may name a list on
//                the package server that takes the place of the rest;
//   /product     ends the scan once a product has been seen;
//   fileset      becomes an offered fileset, read as the mode asks: the whole
//                fileset from the text (update), the fileset head of its
//                archive beside the description (install), or the element's
//                attributes alone (uninstall);
//   uninstall    sets uninstall mode;
//   cleanup, self_update
//                act only in a hand-off list (one the installer wrote for
//                itself into the temporary folder): delete an old copy of the
//                installer in the sandbox folder, name the copy to replace.
// Other elements are skipped. Nothing here shows anything; what the scan
// cannot do itself (fetching a list, showing the product's name) it asks of
// its host.
#ifndef ORVA_APP_LIST_SCAN_H_
#define ORVA_APP_LIST_SCAN_H_

#include <string>

#include "app/run_state.h"
#include "framework/file_spec.h"
#include "framework/sstring.h"

class SAttributeTable;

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
  // came (the user gave up, or this build cannot fetch).
  virtual bool FetchList(const SString& url, std::string* text) = 0;
};

enum class SListScanResult {
  kOk,         // scanned to the end of the text or to "/product"
  kInvalid,    // a fileset could not be read: nothing may be installed
  kAbandoned,  // a list source took the place of the rest and gave no list
};

// Whether `list` lies in the temporary folder, where only the installer's own
// hand-off lists are written: such a list alone may carry cleanup and
// self_update.
bool IsHandOffListFile(const SFileSpec& list);

class SListScan {
 public:
  // `programName` and `programVersion` go into the client identification
  // sent to the package server.
  SListScan(SRunState& state, SListScanHost& host, const SString& programName,
            const SString& programVersion);
  SListScan(const SListScan&) = delete;
  SListScan& operator=(const SListScan&) = delete;

  // Scans the NUL-terminated `text` into the run state. `handOff`: the text is
  // a hand-off list (IsHandOffListFile).
  SListScanResult Scan(const char* text, bool handOff);
  // Fetches the list at `url` through the host and scans it in place; a
  // fetched list is never a hand-off list. kAbandoned when the URL is not an
  // http URL or no list came. The URL becomes the connection's URL.
  SListScanResult ScanFromUrl(const SString& url);

  // How many lists a list source may lead through before the scan takes the
  // chain for a loop and fails.
  static constexpr int kMaxListSources = 8;

 private:
  SListScanResult ScanText(const char* text, bool handOff);
  void ReadProduct(const SAttributeTable& attributes);
  SListScanResult FollowListSource(const SString& listSource);
  bool ReadFileSet(const char* searchedFrom, const SAttributeTable& attributes,
                   const char** next);
  bool ReadUpdateFileSet(const char* searchedFrom, const char** next);
  bool ReadInstallFileSet(const SAttributeTable& attributes);
  void ReadUninstallFileSet(const SAttributeTable& attributes);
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
  int m_sourcesFollowed = 0;
};

#endif  // ORVA_APP_LIST_SCAN_H_
