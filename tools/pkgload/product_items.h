// The items of a product: every file of every fileset in the product's pack
// list text (the reply to command 1), with what it takes to fetch the file's
// record (command 2) and to verify it.
#ifndef ORVA_TOOLS_PKGLOAD_PRODUCT_ITEMS_H_
#define ORVA_TOOLS_PKGLOAD_PRODUCT_ITEMS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace pkgload {

// Plain copies of the list's numbers, so that any thread may read them.
struct SLoadItem {
  std::string archive;  // the anchor of the fileset's filesrc
  std::string key;      // "/App/bin/tool.exe": names from the root, escaped
  int32_t cdatalen = 0;
  uint32_t datachk = 0;
  int32_t crsrclen = 0;
  uint32_t rsrcchk = 0;

  // The record's stored size: both parts that are present.
  int64_t RecordBytes() const {
    return (cdatalen > 0 ? cdatalen : 0) + static_cast<int64_t>(crsrclen > 0 ? crsrclen : 0);
  }
};

// Reads every fileset of `listText` in order and appends one item per file.
// False with `error` when the text holds no fileset, a fileset cannot be
// read, or a fileset's filesrc names no archive ("URL#ARCHIVE").
bool CollectProductItems(const std::string& listText, std::vector<SLoadItem>* items,
                         int* filesets, std::string* error);

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_PRODUCT_ITEMS_H_
