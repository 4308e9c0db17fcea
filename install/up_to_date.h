// Whether a file on disk already is the file a pack list entry describes.
//
// The quick test looks at the modification time (a two-second window, as
// FAT keeps times in two-second steps), then the size, then the creation
// time; only when the creation time is off is the content checksummed.
// Where the system keeps no creation time (POSIX), it counts as matching,
// so size and modification time decide, as rsync's quick check does.
#ifndef ORVA_INSTALL_UP_TO_DATE_H_
#define ORVA_INSTALL_UP_TO_DATE_H_

#include <cstdint>

#include "framework/date_time.h"
#include "framework/file_system.h"
#include "framework/result.h"
#include "framework/sstring.h"
#include "install/signature.h"

class SPackFile;
struct SSignedFile;

// What is known of the file on disk.
struct SExistingFile {
  int64_t size = 0;
  SDateTime modification = 0;
  bool creationKnown = false;
  SDateTime creation = 0;
};

enum class SUpToDate {
  kInstall,        // older, or of another size: replace it
  kKeep,           // the same file, or a newer one
  kVerifyContent,  // same size and time, creation time off: the checksum decides
};

// The decision from the times and size alone.
SUpToDate CompareWithEntry(const SExistingFile& existing, const SPackFile& entry);

// Whether the file on disk was modified a whole window or more after the
// entry's time: a newer file, which an install keeps and an uninstall
// leaves as the user's.
bool IsNewerThanEntry(const SExistingFile& existing, const SPackFile& entry);

// Whether the file on disk still is the one `entry` describes, as an
// uninstall asks before deleting it: the same size, the modification time
// neither older nor newer, and the creation time (where known) within the
// window. The content is not compared: a file that looks changed stays.
bool IsSameAsEntry(const SExistingFile& existing, const SPackFile& entry);

// Reads what the system knows of the existing file at `path` into `info`
// and `existing`, asking for the creation time only where it can decide
// (same size, modification time within the window, a system that keeps
// it). A failure names what could not be read, and the entry's name.
// `known`, when not null, is what a look-up of `path` has just found; it
// is taken for `info` instead of asking the system again.
SResult ReadExistingFile(const SString& path, const SPackFile& entry,
                         file_system::ItemInfo* info, SExistingFile* existing,
                         const file_system::ItemInfo* known = nullptr);

// True when the file at `path` holds exactly `entry`'s data (byte count and
// ArchiveAdler32 read in 512-byte chunks). A file that cannot be read does
// not match.
bool ContentMatches(const SString& path, const SPackFile& entry);

// True when the file at `path` holds exactly the data part `signedFile`
// states: its length, then its SHA-256, read in bounded chunks. The quick
// check only tells a file that looks current; for a signed product a file
// someone else placed there with a fitting size and date must not be kept,
// so the publisher's hash decides. A file that cannot be read does not
// match.
bool SignedContentMatches(const SString& path, const SSignedFile& signedFile);
// The SHA-256 of the file at `path`'s data (what a binary patch's base hash
// names); false when it cannot be read.
bool HashFileData(const SString& path, uint8_t digest[kSha256Size]);

#endif  // ORVA_INSTALL_UP_TO_DATE_H_
