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
#include "framework/sstring.h"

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

#endif  // ORVA_INSTALL_UP_TO_DATE_H_
