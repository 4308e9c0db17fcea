// A static repository: a product's lists and file records as plain files
// that any web server or CDN serves with plain GET requests, beside the
// package server's own exchange.
//
// Layout below the repository's URL (a folder: it ends in "/"):
//
//   items/HH/NAME      one file's record (its data part, then its resource
//                      part, as an archive stores them); NAME is the
//                      lower-case hex SHA-256 of the item's bytes and HH its
//                      first two digits. A record that did not change from
//                      one release to the next is the same item.
//   archives/STEM.idx  the index of the archive STEM (below)
//   archives/STEM.sig  the archive's signed manifest, as beside STEM.pka
//   products/CODE.lst  the product's pack list, as a package server's list
//                      request answers it, its filesrc naming the repository
//
// The index is text, LF line ends, every line in this order:
//
//   orva-static-index 1
//   archive STEM
//   item NAME LENGTH PATHKEY       one per file entry of the archive
//
// - STEM: the archive identifier (the archive's file name without ".pka").
// - NAME: the item's name (64 lower-case hex digits), LENGTH its length in
//   bytes (decimal, no sign, no leading zeros).
// - PATHKEY: the file's path key as the package server takes it ("/" before
//   each folder name from the fileset's root and before the file name, each
//   written as EscapeName writes names); it ends the line, as it may hold
//   blanks. Path keys are unique.
//
// A client checks that an item's bytes hash to its name before it uses
// them: a web server or a CDN is not trusted with the records, the item
// names are (they come from the index, and what the records unpack to is
// checked against the signed manifest).
#ifndef ORVA_INSTALL_STATIC_INDEX_H_
#define ORVA_INSTALL_STATIC_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kStaticIndexFormat = 1;
// An index longer than this is refused unread: a few hundred thousand files.
constexpr size_t kMaxStaticIndexSize = 64u << 20;

struct SStaticItem {
  std::string name;  // 64 lower-case hex digits
  int64_t length = 0;
  std::string pathKey;
};

struct SStaticIndex {
  std::string archive;
  std::vector<SStaticItem> items;
};

// Whether `name` is an item's name: 64 lower-case hex digits.
bool IsStaticItemName(std::string_view name);
// An item's path below the repository: "items/HH/NAME".
std::string StaticItemPath(std::string_view name);

// The index as text; false when a field cannot be written (an empty stem, a
// bad item name, a negative length, a line break in a stem or path key).
bool WriteStaticIndex(const SStaticIndex& index, std::string* text);
// Reads an index; strict (see above). False on any fault.
bool ParseStaticIndex(std::string_view text, SStaticIndex* index);

#endif  // ORVA_INSTALL_STATIC_INDEX_H_
