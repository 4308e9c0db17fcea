// The binary fileset of pack list archives (.pka).
//
// An archive starts with a 12-byte header: the magic "tlnP", the format
// version (1, 2 or 3 in the high 16 bits) and the offset of the fileset
// record. The fileset record holds the fileset's identity and its tree,
// entry by entry (SPackEntry::ReadBinary / WriteBinary); the file records
// that hold the files' bytes lie elsewhere in the archive, found through
// each file's datapos. Integers are big-endian; a text is a 16-bit length
// and that many bytes.
//
// Reading refuses another magic, a format version outside 1.0 ... 3.0 or
// between 2.0 and 3.0, a fileset offset at or past the end of the file,
// an unknown root kind, a text too long to hold, an unsafe entry name or
// fileset code (see IsSafeEntryName), two children of one name, and
// folders nested deeper than kMaxPackDepth.
#ifndef ORVA_PACKLIST_BINARY_FILESET_H_
#define ORVA_PACKLIST_BINARY_FILESET_H_

#include <cstdint>

#include "framework/sstring.h"
#include "framework/stream.h"
#include "packlist/file_set.h"

constexpr uint32_t kArchiveMagic = 0x746C6E50;  // "tlnP"
constexpr uint32_t kArchiveVersion1 = 0x10000;
constexpr uint32_t kArchiveVersion2 = 0x20000;
constexpr uint32_t kArchiveVersion3 = 0x30000;
constexpr int kArchiveHeaderSize = 12;

// Root and child kinds in the records.
constexpr uint8_t kRecordKindFile = 1;
constexpr uint8_t kRecordKindFolder = 2;

// Reads the archive header and the fileset record from `stream` (positioned
// anywhere; offsets count from its start) into `fileSet`, replacing its
// identity and root. On failure the fileset is left without a root.
bool ReadArchiveFileSet(SStream* stream, SFileSet* fileSet);

// Writes the 12-byte archive header at the stream's position.
void WriteArchiveHeader(SStream* stream, uint32_t formatVersion, uint32_t fileSetOffset);

// Writes the fileset record and its tree at the stream's position in the
// layout of `formatVersion` (kArchiveVersion1, 2 or 3). Fields the version
// does not carry are left out (version 1: platform operators, versions and
// permissions; versions 1 and 2: the fileset's extraText). A fileset without
// a root writes no root record and cannot be read back.
void WriteFileSetRecord(SStream* stream, const SFileSet& fileSet, uint32_t formatVersion);

// An archive that holds only the fileset: the header, then the fileset
// record right behind it. Returns !stream->Failed().
bool WriteArchiveFileSet(SStream* stream, const SFileSet& fileSet, uint32_t formatVersion);

#endif  // ORVA_PACKLIST_BINARY_FILESET_H_
