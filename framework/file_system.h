// file_system: the system calls behind SFileSpec and SFileStream.
//
// Every operation on files and folders that can lose data goes through one
// table of calls: creating, deleting, moving and replacing items, and
// opening, writing, flushing, truncating and closing files. Tests change
// entries of the table to fail the Nth write or rename (see
// framework/file_faults_for_test.h), the way leveldb's EnvWrapper lets them
// fail a write during a commit; the product only reads it.
//
// Paths use the platform's separator; a folder path given to the calls has
// no trailing separator.
#ifndef ORVA_FRAMEWORK_FILE_SYSTEM_H_
#define ORVA_FRAMEWORK_FILE_SYSTEM_H_

#include <cstdint>
#include <vector>

#include "framework/date_time.h"
#include "framework/sstring.h"

namespace file_system {

// An open file of the platform; only the calls below look inside.
struct FileHandle;

// How openFile opens a file.
enum class OpenMode {
  kRead,       // existing file, read only
  kWrite,      // created or truncated, write only
  kCreateNew,  // must not exist yet, write only; a link standing there is
               // not followed (the open fails)
  kCreatePrivate,  // as kCreateNew, readable and writable by this user only
  kReadWrite,  // existing file, read and write
  kAppend,     // created if missing, writes go to the end
};

// Why an item could not be described: the answer of getInfo on a failure,
// which SFileSpec::Resolve passes on to a caller that asks.
enum class FileStatus {
  kOk,          // described (or nothing asked yet)
  kOtherError,  // any other failure (no rights, a name too long, ...)
  kNotFound,    // the item, or a folder on its path, is not there
  kInUse,       // another process holds it
};

struct ItemInfo {
  bool isFolder = false;
  bool isLink = false;  // a symbolic link or junction (never followed by Delete)
  bool hidden = false;
  bool readOnly = false;
  int64_t size = 0;
  // The last-write time as getDates answers it, when the look-up read it
  // on the way (POSIX: the same stat): a caller that needs the size and the
  // date asks once.
  bool modificationKnown = false;
  SDateTime modification = 0;
};

// The table is filled with designated initialisers (.name = function), so
// that two entries of the same signature cannot trade places unnoticed.
struct Calls {
  // ---- Items and folders ----
  // Describes an existing item (following links), or returns false and,
  // when `status` is not null, what the failure means.
  bool (*getInfo)(const char* path, ItemInfo* info, FileStatus* status);
  bool (*deleteFile)(const char* path);
  bool (*removeFolder)(const char* path);
  bool (*createFolder)(const char* path);
  bool (*createNewFile)(const char* path);
  // Moves or renames; never replaces an existing item.
  bool (*moveItem)(const char* from, const char* to);
  // Puts the file `from` in the place of the file `to` (which may exist),
  // in one step where the system allows it.
  bool (*replaceWithNewFile)(const char* from, const char* to);
  bool (*listFolder)(const char* path, std::vector<SString>* names);
  bool (*setReadOnly)(const char* path, bool on);
  bool (*setHidden)(const char* path, bool on);
  // Gives the file the POSIX permission bits `mode` (07777 at most); Windows
  // keeps none and only checks that the item is there.
  bool (*setPermissions)(const char* path, uint16_t mode);
  // Copies creation, access and modification times, then the attributes.
  bool (*copyTimesAndAttributes)(const char* from, const char* to);
  // Dates as local SDateTime; `creation` may be null (not asked or not set).
  bool (*getDates)(const char* path, SDateTime* creation, SDateTime* modification);
  // Sets both dates in one call, each with `milliseconds` (0-999) past its
  // whole second.
  bool (*setDates)(const char* path, const SDateTime* creation, SDateTime modification,
                   int milliseconds);
  SString (*currentDirectory)();
  bool (*changeDirectory)(const char* path);

  // ---- File contents ----
  // Null when the file cannot be opened in that mode (or is a folder).
  FileHandle* (*openFile)(const char* path, OpenMode mode);
  // Bytes read (0 at the end), -1 on failure.
  int64_t (*readFile)(FileHandle* file, void* bytes, int64_t count);
  // Bytes taken; fewer than `count` (or -1) is a failure.
  int64_t (*writeFile)(FileHandle* file, const void* bytes, int64_t count);
  // Hands what is buffered to the system.
  bool (*flushFile)(FileHandle* file);
  // Flushes, then waits until the system has the file's data on the disk.
  bool (*syncFile)(FileHandle* file);
  bool (*seekFile)(FileHandle* file, int64_t position);
  int64_t (*tellFile)(FileHandle* file);
  // The length the system knows (flush first to count buffered bytes); -1
  // on failure.
  int64_t (*fileLength)(FileHandle* file);
  // Flushes, then cuts (or extends) the file to `length` bytes.
  bool (*truncateFile)(FileHandle* file, int64_t length);
  // Releases the handle in every case; false when buffered data could not
  // be written out.
  bool (*closeFile)(FileHandle* file);

  // ---- Durability ----
  // Waits until the names in the folder `path` (renames, new and deleted
  // items) are on the disk. Windows has nothing to do: its renames are
  // written through.
  bool (*syncFolder)(const char* path);
  // Waits until every file written on the volume that holds `path` has its
  // data on the disk: one call for a batch of new files instead of one per
  // file (Linux syncfs). Windows has no such call for a user; its new files
  // are flushed one by one (syncFile) instead.
  bool (*syncVolumeOf)(const char* path);
};

// The table in use.
Calls& SystemCalls();
// The table as the platform fills it.
const Calls& DefaultSystemCalls();

// Platform parts without a seam: they read, never write (but for creating
// the folders that stand in for Windows' own).
// The path of special folder kinds 0-3 and 5, creating it when missing on
// POSIX. Kind 5 (the hand-off folder) is answered only when it is private to
// this user.
bool SpecialFolderPath(int kind, SString* path);
// Whether `path` is a regular file itself (not a link or reparse point), and
// on POSIX owned by this user and not writable by group or others.
bool IsOwnPrivateFile(const SString& path);
// The place of the shared "Common Files" folder when the registry does not
// name one: empty on Windows, $XDG_DATA_HOME on POSIX.
SString DefaultCommonFilesPath();
SString DriveRootOf(const SString& path);
// A text naming the volume that holds the existing item `path`: equal for
// two items on one volume, empty when the item cannot be looked up. One
// look-up (POSIX: the device of stat), where DriveRootOf resolves every
// component and climbs to the mount point: grouping thousands of folders by
// volume asks this.
SString VolumeKeyOf(const SString& path);
uint16_t DriveFlagsOf(const SString& root);
// The free space of the volume that holds the existing folder `root` (a
// drive's root or any folder on it, with its trailing separator).
bool FreeSpaceOf(const SString& root, uint64_t* freeBytes, uint64_t* totalBytes, uint32_t* unit);
// Whether path comparisons ignore case on this system.
bool PathsIgnoreCase();
// Whether files keep the creation time a program gives them. POSIX keeps
// none. Windows asks its file system once per run, with a probe file in the
// temporary folder: not every one keeps it (Wine over a Linux folder keeps
// only the time the file was made), and a creation time that was never set
// must not make an installed file look changed.
bool KeepsCreationDates();

}  // namespace file_system

#endif  // ORVA_FRAMEWORK_FILE_SYSTEM_H_
