// SFileInstaller: installs one fileset of a pack list into place.
//
// The installation pass makes one installer per chosen fileset and runs it
// in a fixed order:
//   1. the walk (SFileSet::Accept): missing folders are created, every file
//      is tested against what is on disk and the ones to install are queued,
//      with their shortcuts and the product's launch file;
//   2. UnpackAll: each queued item's archive record is unpacked into a
//      temporary file beside its destination, from a local archive or from
//      the package server (several fetches at once; records an interrupted
//      run kept in the item cache are taken from there first). From a
//      repository, an item whose signed manifest has a binary patch from
//      the file installed now is made from that patch instead
//      (install/item_patcher.h), and fetched whole when that fails;
//   3. CommitAll: in queue order, an existing file is renamed aside as a
//      backup and the temporary file is renamed into its place, then gets
//      its dates and attributes;
//   4. FinishAll (backups deleted) and CreateLinks, or RollBack.
// Nothing over an existing file is written before the commit, and until
// FinishAll every replaced file still exists under its backup name, so
// RollBack can always put the old installation back.
//
// Like every long operation it keeps one result (framework/result.h): the
// first failure's message (with the entry's name), or the user's cancel;
// once the result is not ok every later pass does nothing, except RollBack.
#ifndef ORVA_INSTALL_FILE_INSTALLER_H_
#define ORVA_INSTALL_FILE_INSTALLER_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/result.h"
#include "framework/sstring.h"
#include "framework/stream.h"
#include "install/destination_folders.h"
#include "packlist/pack_walk.h"
#include "install/install_progress.h"
#include "install/shortcuts.h"
#include "install/signed_manifest.h"
#include "packlist/file_set.h"
#include "packlist/pack_entry.h"

class SItemCache;
class SNetSession;

// Which folders and files of a fileset take part (a custom install or a
// partial uninstall). An excluded folder excludes everything in it.
class SEntrySelection {
 public:
  virtual ~SEntrySelection() = default;
  // `pathKey` is the entry's path key ("/App/bin/tool.exe").
  virtual bool Includes(const SPackEntry& entry, const SString& pathKey) const = 0;
};

// Where the installer notes what it makes before it makes it, so that a run
// cut short can be undone by the next start (app/passes/run_journal.h). Both
// answer false when the note could not be written; nothing is made then.
class SInstallJournalNotes {
 public:
  virtual ~SInstallJournalNotes() = default;
  virtual bool NoteFolder(const SString& path) = 0;
  virtual bool NoteTemporary(const SString& path) = 0;
};

// One file to install.
struct SInstallItem {
  SFileSpec destination;
  SFileSpec temporary;  // set by UnpackAll
  SFileSpec backup;     // where an existing destination goes; set by PlanBackups
  const SPackFile* entry = nullptr;
  SString pathKey;  // "/" before each folder name from the root and the file name, escaped
  int fileSetTag = 0;
  bool unpacked = false;
  bool committed = false;
  // Its data unpacked whole but not to what the publisher signed.
  bool signatureMismatch = false;
  // The signed patch from the installed file's data (in the manifest), or
  // null: the item is fetched whole.
  const SSignedPatch* patch = nullptr;
  // Made from the patch.
  bool patched = false;
};

class SFileInstaller : public SPackVisitor {
 public:
  // Installs into `installLocation`, which must be an existing folder
  // (otherwise the installer fails at once with "The destination folder is
  // invalid.").
  explicit SFileInstaller(const SFileSpec& installLocation);
  ~SFileInstaller() override;
  SFileInstaller(const SFileInstaller&) = delete;
  SFileInstaller& operator=(const SFileInstaller&) = delete;

  // ---- Set before the walk ----
  // Not owned; null: everything takes part.
  void SetSelection(const SEntrySelection* selection) { m_selection = selection; }
  // What an earlier installation recorded (not owned): a file it lists with
  // a modification date not older than the entry's is skipped. Forgotten
  // when the walk leaves the fileset.
  void SetPreviousInstallation(const SFileSet* record) { m_previous = record; }
  // The running installer's program file, and a second file that is always
  // replaced (the self-update hands it over).
  void SetOwnProgramFiles(const SFileSpec& program, const SFileSpec& second);
  // Only files that do not exist are installed (no up-to-date test).
  void SetMissingOnly(bool on) { m_missingOnly = on; }
  void SetFileSetTag(int tag) { m_fileSetTag = tag; }
  // The product's name, which names the shortcuts whose entry gives no
  // text: the walk then skips a shortcut that exists under the very name
  // CreateLinks would write. Without it the walk looks for the file-named
  // shortcut (the file's leaf name without its extension).
  void SetProductName(const SString& name) { m_productName = name; }

  // ---- Where the records come from (set before UnpackAll) ----
  // An open pack list archive, not owned.
  void UseArchive(SStream* archive);
  // Opens the pack list archive at `path`; false when it cannot be opened.
  bool OpenArchive(const SString& path);
  // The package server at `serverUrl`, archive `archiveId`, asked in the
  // run's network session (not owned; it outlives the installer).
  void UseServer(SNetSession& session, const SString& serverUrl, const SString& archiveId);
  // Keeps each record fetched from the server, once its chain has taken it
  // whole, in `cache` (not owned; null: nothing kept), and takes an item
  // kept there by an earlier run from it instead of fetching it again.
  void UseCache(SItemCache* cache) { m_cache = cache; }
  // At most this many item fetches at once: the ceiling of the fetcher's
  // adaptive window (default kMaxFetchesInFlight; tests and the benchmark
  // compare 1 with it).
  void SetMaxFetchesInFlight(size_t count) { m_maxFetches = count; }
  // The publisher's signed manifest of this fileset (not owned; null: the
  // fileset is not verified). Set before the walk: a file the up-to-date
  // test would keep is then kept only when it holds the signed bytes. Every
  // item must be listed in it, and unpack to the signed hashes and lengths,
  // or the pass fails.
  void SetSignedManifest(const SSignedManifest* manifest) { m_manifest = manifest; }
  // Notes every folder and temporary file before it is made (not owned;
  // null: no notes).
  void SetJournalNotes(SInstallJournalNotes* notes) { m_notes = notes; }
  // Waits before each new try of an item whose data did not arrive (runs
  // with no one to ask); none by default.
  void SetFetchRetryDelays(std::vector<int> delaysMs) { m_retryDelaysMs = std::move(delaysMs); }

  // ---- SPackVisitor ----
  bool EnterFileSet(SFileSet* fileSet) override;
  bool LeaveFileSet(SFileSet* fileSet) override;
  bool EnterFolder(SPackFolder* folder) override;
  bool LeaveFolder(SPackFolder* folder) override;
  bool VisitFile(SPackFile* file) override;

  // ---- Passes ----
  // Unpacks every queued item into a temporary file. `progress` may be null.
  bool UnpackAll(SInstallProgress* progress);
  // Names the backup of each destination that exists now, before the
  // commit, so that a journal can say where every file goes. The names
  // ("orva-bak-N.tmp" beside the destination) take `counter` along, which
  // the caller shares between installers of one pass so that no two
  // backups in one folder get the same name.
  bool PlanBackups(uint32_t* counter);
  // The shortcut files CreateLinks will write, for the queued links.
  std::vector<SString> PlannedLinkPaths(const SString& productName);
  // Backs up and replaces the destinations in queue order.
  bool CommitAll(SInstallProgress* progress);
  // Deletes the backups, continuing past failures.
  void FinishAll();
  // Puts everything back: committed files are deleted, backups renamed back,
  // temporary files removed and created folders deleted (last first). Runs
  // also when this installer's own pass failed.
  void RollBack();
  // Makes the queued shortcuts; `productName` names those whose entry gives
  // no text. Runs only while the result is ok and shortcuts are queued.
  bool CreateLinks(const SString& productName);

  // ---- Results ----
  bool GetLaunchFile(SFileSpec* spec) const;
  // Ok, or the first failure's message, or cancelled (when the user
  // cancelled the unpacking or the commit).
  const SResult& result() const { return m_result; }
  bool SystemFlag() const { return m_systemFlag; }
  bool SelfUpdateFlag() const { return m_selfUpdate; }
  int64_t TotalBytes() const { return m_totalBytes; }
  const std::vector<SInstallItem>& items() const { return m_items; }
  const std::vector<SLinkRequest>& links() const { return m_links; }
  const std::vector<SFileSpec>& createdFolders() const { return m_createdFolders; }
  // Whether the last server pass went on one fetch at a time after a refusal.
  bool FellBackToSerialFetch() const { return m_fellBackToSerial; }
  // The most item fetches that ran at once in the last server pass.
  size_t PeakFetchesInFlight() const { return m_peakFetches; }
  // The most patch attempts that ran at once in the last server pass.
  size_t PeakPatchesInFlight() const { return m_peakPatches; }

  // Records a failure: message `messageId` with `name` for %1. Only the
  // first failure's message is kept and logged.
  void Fail(int messageId, const SString& name);
  // Records why unpacking `item` failed: its data differs from what the
  // publisher signed, its volume has no room left for it, or else the
  // general failure to unpack.
  void FailUnpacking(const SInstallItem& item);

 private:
  class FetchClient;

  bool Includes(const SPackEntry& entry, const SString& pathKey) const;
  // The folder an entry goes into and its effective destination; false
  // (nothing placed) for kDestNone or when the folder is unknown.
  bool PlaceEntry(uint8_t destination, SFileSpec* folder, uint8_t* effective);
  // Whether the file at `dest` (path key `pathKey`) must be installed, and
  // the size of the file there; false with the failure recorded.
  bool MustInstall(const SFileSpec& dest, const SPackFile& file, const SString& pathKey,
                   bool* install, int64_t* sizeOnDisk);
  // For a signed fileset: whether the file at `dest` (described by `info`)
  // is the one the manifest lists for `pathKey`, byte for byte.
  bool MatchesSignedFile(const SFileSpec& dest, const file_system::ItemInfo& info,
                         const SString& pathKey) const;
  bool IsOwnProgram(const SFileSpec& dest) const;
  bool QueueLink(const SFileSpec& dest, const SPackFile& file, bool installing);

  // Prepares item `index`: its temporary file and chain, which also keeps
  // the record in the cache when `keep`. Null on failure.
  std::unique_ptr<class SItemSink> PrepareItem(size_t index, SInstallProgress* progress,
                                               int64_t total, bool keep);
  // The name of item `index`'s record in the cache.
  SString CacheNameOf(const SInstallItem& item) const;
  // Unpacks the items the cache holds from it; `rest` gets the indexes of
  // those still to fetch. False when the run ends (an error, a cancel).
  bool UnpackFromCache(SInstallProgress* progress, std::vector<size_t>* rest);
  bool UnpackFromLocalArchive(SInstallProgress* progress);
  bool UnpackFromServer(SInstallProgress* progress);
  // The manifest's patch from the installed file `dest` to `file`'s data
  // at `pathKey`, or null (none, a link, a file with a resource part).
  const SSignedPatch* PatchFor(const SFileSpec& dest, const SPackFile& file,
                               const SString& pathKey) const;
  // A new temporary file's name beside item `index`'s destination, noted
  // in the journal; false with the failure recorded.
  bool NewTemporary(size_t index, SFileSpec* temporary);
  // Makes the items of `indexes` that have a patch from their patches,
  // kPatchesAtOnce at a time (install/item_patcher.h); those that could not
  // be made stay in `rest` (in order) to be fetched whole. False when the
  // run ends (an error, a cancel).
  bool UnpackFromPatches(SInstallProgress* progress, const std::vector<size_t>& indexes,
                         std::vector<size_t>* rest);
  bool CommitItem(SInstallItem* item);
  // Records the failure `message` (see Fail above).
  void Fail(const SString& message);

  SResult m_result;
  SFileSpec m_location;
  SDestinationFolders m_folders;

  const SEntrySelection* m_selection = nullptr;
  const SFileSet* m_previous = nullptr;
  SFileSpec m_ownProgram;
  SFileSpec m_secondProgram;
  bool m_missingOnly = false;
  int m_fileSetTag = 0;
  SString m_productName;

  SDestinationFrames m_frames{m_folders};
  SPackWalk m_walk;

  std::vector<SFileSpec> m_createdFolders;
  std::vector<SInstallItem> m_items;
  std::vector<std::pair<SFileSpec, SFileSpec>> m_backups;  // destination, backup
  std::vector<SLinkRequest> m_links;
  SStartMenuFolder m_startMenu;
  int64_t m_totalBytes = 0;
  bool m_systemFlag = false;
  bool m_selfUpdate = false;
  SFileSpec m_launchFile;

  SStream* m_archive = nullptr;
  std::unique_ptr<SFileStream> m_ownedArchive;
  SNetSession* m_session = nullptr;
  SString m_serverUrl;
  SString m_archiveId;
  bool m_useServer = false;
  size_t m_maxFetches;
  std::vector<int> m_retryDelaysMs;
  const SSignedManifest* m_manifest = nullptr;
  SInstallJournalNotes* m_notes = nullptr;
  SItemCache* m_cache = nullptr;
  bool m_fellBackToSerial = false;
  size_t m_peakFetches = 0;
  size_t m_peakPatches = 0;
};

#endif  // ORVA_INSTALL_FILE_INSTALLER_H_
