// Reading pack list text into a fileset.
//
// The text is scanned from one "<" to the next; the elements fileset,
// /fileset, folder, /folder and file (names in any case) build the tree and
// every other element is skipped, so product-level elements may surround
// the filesets. One call reads one fileset. The full form is what the
// package server sends (archive positions, checksums, Finder data); the
// brief form is what the installer writes for itself (names, dates, sizes
// and codes).
#ifndef ORVA_PACKLIST_PACK_LIST_READER_H_
#define ORVA_PACKLIST_PACK_LIST_READER_H_

#include <memory>

#include "framework/file_spec.h"
#include "framework/sstring.h"
#include "packlist/file_set.h"

// Reads the first fileset of the NUL-terminated `text`. Null when the text
// holds no fileset, a second fileset opens before the first is closed, an
// entry lacks its name or has an unsafe one (IsSafeEntryName), the fileset
// code is unsafe as a file name stem, a file lacks its required numbers, or
// folders nest deeper than kMaxPackDepth.
//
// `endOut` (optional) receives the position just after the ">" of the
// "</fileset>" that closed the fileset, so that a caller can read the next
// fileset from there; it is left alone when there is none. `filesrcOut`
// (optional) is emptied and receives the fileset's `filesrc` attribute.
std::unique_ptr<SFileSet> ReadPackList(const char* text, const char** endOut,
                                       SString* filesrcOut, bool brief);

// Reads the file at `path` (up to its end or first NUL byte) with
// ReadPackList. Null when the file cannot be read.
std::unique_ptr<SFileSet> ReadPackListFile(const SString& path, SString* filesrcOut, bool brief);
// The same for a reference; null unless it is valid, exists and is not
// a folder.
std::unique_ptr<SFileSet> ReadPackListFile(const SFileSpec& file, SString* filesrcOut, bool brief);

// Element codes of the five elements the reader acts on; -1 for others.
enum PackListElementCode {
  kElementOther = -1,
  kElementFileSet = 0,
  kElementFileSetEnd = 1,
  kElementFolder = 2,
  kElementFolderEnd = 3,
  kElementFile = 4,
};
PackListElementCode PackListElementCodeOf(std::string_view name);

#endif  // ORVA_PACKLIST_PACK_LIST_READER_H_
