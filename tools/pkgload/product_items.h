// The items of a product: every file of every fileset in the product's pack
// list text (the reply to command 1), with what it takes to fetch the file's
// record (command 2) and to verify it.
#ifndef ORVA_TOOLS_PKGLOAD_PRODUCT_ITEMS_H_
#define ORVA_TOOLS_PKGLOAD_PRODUCT_ITEMS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "install/file_unpacker.h"

namespace pkgload {

// Plain copies of the list's numbers, so that any thread may read them.
struct SLoadItem {
  std::string archive;  // the anchor of the fileset's filesrc
  std::string key;      // "/App/bin/tool.exe": names from the root, escaped
  SRecordLayout record;  // lengths and checksums the fetched record must match
  // From a static repository: the item's name (the SHA-256 of the record,
  // which the fetched bytes must hash to); empty for a package server.
  std::string staticName;

  // The record's stored size: both parts that are present.
  int64_t RecordBytes() const {
    return (record.cdatalen > 0 ? record.cdatalen : 0) +
           static_cast<int64_t>(record.crsrclen > 0 ? record.crsrclen : 0);
  }
};

// Reads every fileset of `listText` in order and appends one item per file.
// False with `error` when the text holds no fileset, a fileset cannot be
// read, or a fileset's filesrc names no archive ("URL#ARCHIVE").
bool CollectProductItems(const std::string& listText, std::vector<SLoadItem>* items,
                         int* filesets, std::string* error);

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_PRODUCT_ITEMS_H_
