// SItemCache: the item records a pass fetched and verified, kept so that a
// run cut short (killed, cancelled, failed) does not fetch them again.
//
// A pass that fetches from the package server rolls back whatever stops
// it, and with it every temporary file it unpacked. The record bytes that
// arrived for each item are kept here meanwhile, one file per item, once
// the item's own chain (checksums, and the publisher's signature for a
// signed product) has taken them whole. The next run replays a kept record
// through a new chain, which checks it again exactly as a fetched one: a
// record that no longer passes is deleted and the item fetched anew.
//
// The folder is the installer's own state: private to this user (POSIX
// mode 0700, files 0600), refused when it is a link or another user's. A
// record's name is a hash of the item's identity (archive, path key, the
// lengths and checksums the list states), never a text the server sent;
// an item whose entry changed gets another name. Records are never
// followed through a link: anything at a record's name that is not this
// user's own plain file is deleted (a link goes, never what it names).
//
// The cache is bounded: storing a record first drops the oldest ones until
// it fits under the limit; a record larger than the limit is not kept.
// Keeping is best effort: a record that cannot be written is simply not
// kept, and never fails the item. The pass clears the cache when it
// succeeds; the product's uninstall clears it too.
//
// Beside the records, the cache keeps partial items: the first bytes of a
// large item of a static repository whose fetch stopped part-way (the
// connection dropped, a stall, a cancel, the process killed), under the
// item's own name (its SHA-256), so that the next fetch asks only for the
// rest. The item's name is checked to be one (64 hex digits) before it
// becomes a file name; a partial is a cache file as a record is (private,
// never followed through a link, counted in the bound, dropped oldest
// first), and what it holds is trusted with nothing: the whole item is
// still checked against its name.
//
// Everything runs on the main thread (the fetcher delivers its replies
// there).
#ifndef ORVA_INSTALL_ITEM_CACHE_H_
#define ORVA_INSTALL_ITEM_CACHE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/byte_sink.h"
#include "framework/sstring.h"
#include "framework/stream.h"
#include "install/file_unpacker.h"
#include "install/item_sink.h"

// The folder of the products' item caches in the sandbox folder.
constexpr const char* kItemCacheFolderName = "Cache";

class SItemCache {
 public:
  // The bound when none is given: 1 GiB.
  static constexpr int64_t kDefaultLimitBytes = int64_t{1} << 30;

  SItemCache() = default;
  SItemCache(const SItemCache&) = delete;
  SItemCache& operator=(const SItemCache&) = delete;

  // Uses the folder `folder` (no final separator), made private when
  // missing and `create`; its parent must exist. Records left over are
  // indexed, oldest first, and parts of records cut short are deleted.
  // False (the cache stays closed and keeps nothing) when the folder is
  // missing and not to be made, or is not a private folder of this user.
  bool Open(const SString& folder, bool create, int64_t limitBytes = kDefaultLimitBytes);
  bool IsOpen() const { return m_open; }
  // A new bound (0 or more); the oldest records go until the cache fits.
  void SetLimit(int64_t bytes);
  const SString& folder() const { return m_folder; }
  int64_t limitBytes() const { return m_limit; }
  // The records kept and their bytes.
  size_t count() const { return m_records.size(); }
  int64_t totalBytes() const { return m_total; }

  // The record name of an item: hex of a hash of its identity.
  static SString NameOf(const SString& archiveId, const SString& pathKey,
                        const SRecordLayout& layout);

  // Whether a record `name` is kept.
  bool Contains(const SString& name) const;
  // Feeds the kept record `name` into the item's chain `sink` and finishes
  // it. True when the chain took it whole. Otherwise the chain is finished
  // as failed and the record deleted, so that the item is fetched anew;
  // a record that a cancel stopped stays for the next run.
  bool Replay(const SString& name, SItemSink* sink);

  // A sink that passes every byte on to `next` and writes it into a new
  // record `name` of `storedBytes` bytes (the record's stated length). The
  // record is kept only when `next` finishes successfully with exactly
  // that many bytes. The cache must outlive the sink. A closed cache, or
  // a record larger than the limit, gives `next` back unwrapped.
  std::unique_ptr<SByteSink> Recording(const SString& name, int64_t storedBytes,
                                       std::unique_ptr<SByteSink> next);

  // The file name of the partial item whose SHA-256 is `itemHash` (64
  // lowercase hex digits); empty when `itemHash` is not one.
  static SString PartialNameOf(const std::string& itemHash);
  // The bytes kept of the partial `name` (0 when none, or when what stands
  // at its name is not this user's own plain file, which is then deleted).
  int64_t PartialBytes(const SString& name);
  // Opens the partial `name` for reading from its first byte.
  bool OpenPartial(const SString& name, SFileStream* stream);
  // Deletes the partial `name` (its bytes turned out wrong, or the item
  // arrived whole).
  void DropPartial(const SString& name) { DeleteRecord(name); }

  // Writes the bytes of a partial item as they arrive.
  class PartialWriter {
   public:
    ~PartialWriter() { Close(); }
    PartialWriter(const PartialWriter&) = delete;
    PartialWriter& operator=(const PartialWriter&) = delete;
    // Appends `count` bytes; false (and nothing more is written) when the
    // file refused them or they would pass the item's length.
    bool Write(const void* bytes, size_t count);
    // Ends the writing; the partial keeps what was written.
    void Close();

   private:
    friend class SItemCache;
    PartialWriter() = default;
    SItemCache* m_cache = nullptr;
    SString m_name;
    SFileStream m_file;
    int64_t m_size = 0;    // the bytes the partial holds
    int64_t m_length = 0;  // the item's length, which it never passes
    bool m_failed = false;
  };
  // Starts writing the partial `name` of an item of `length` bytes at byte
  // `from`: 0 begins it anew (what was kept goes), otherwise the partial
  // must hold exactly `from` bytes, which stay. Room for the whole item is
  // made first (the oldest files go). Null when the cache is closed, the
  // item does not fit the bound or the file cannot be written.
  std::unique_ptr<PartialWriter> WritePartial(const SString& name, int64_t from, int64_t length);

  // Deletes every record, then the folder when nothing else is in it; the
  // cache is closed afterwards.
  void Clear();

 private:
  class Recorder;
  struct Record {
    SString name;
    int64_t size = 0;
  };

  SString PathOf(const SString& name) const;
  // Takes the finished part file `partPath` in as record `name`, first
  // dropping the oldest records until it fits. False when it could not.
  bool Keep(const SString& partPath, const SString& name, int64_t size);
  void Forget(const SString& name);
  // Takes the size a partial's writer ended with into the bound.
  void PartialClosed(const SString& name, int64_t size);
  void DeleteRecord(const SString& name);

  bool m_open = false;
  SString m_folder;
  int64_t m_limit = kDefaultLimitBytes;
  int64_t m_total = 0;
  std::vector<Record> m_records;  // oldest first
  std::unordered_set<std::string> m_names;  // of m_records, for lookups
};

// Makes the folder `path` when it is missing, private to this user, and
// answers whether it now is a folder of this user's own that nobody else
// may enter: POSIX refuses a link or another user's folder and takes the
// group's and others' rights from one of this user's; Windows refuses a
// link (reparse point). Nothing is followed on the way.
bool MakePrivateCacheFolder(const SString& path);

// Clears every product's cache in the folder `root` (the sandbox's cache
// folder), then `root` when it is left empty.
void RemoveItemCaches(const SString& root);

#endif  // ORVA_INSTALL_ITEM_CACHE_H_
