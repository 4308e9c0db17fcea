// The static repository a release writes with --static (DIR/static/; the
// layout and the index format are described in install/static_index.h):
// plain files that any web server or CDN serves.
//
// Every file is written beside its final name and renamed into place. An
// item is named by the hash of its bytes, so one that exists is never
// written again: a release of the same contents writes nothing new, and
// the records a new version did not change are the previous version's
// items.
#ifndef ORVA_TOOLS_PKATOOL_STATIC_TREE_H_
#define ORVA_TOOLS_PKATOOL_STATIC_TREE_H_

#include <ostream>
#include <string>

#include "framework/sstring.h"

namespace pkgserver {
class SArchiveIndex;
}

namespace pkatool {

class SStaticTree {
 public:
  // The tree below `root` (DIR/static); messages go to `err`.
  SStaticTree(const SString& root, std::ostream& err) : m_root(root), m_err(err) {}

  // Makes the tree's folders.
  bool MakeFolders();

  // Stores the records of `shared` (the archive packed again with records
  // shared between versions, at `sharedPath`) as items and writes the index
  // of the archive `stem`. `released` is the archive the release publishes:
  // each record of `shared` must have the length of its record there, as
  // the fileset the lists carry states the released lengths. `signature`
  // (empty: none) is copied beside the index as STEM.sig.
  bool AddArchive(const std::string& stem, const SString& sharedPath,
                  const pkgserver::SArchiveIndex& shared, const pkgserver::SArchiveIndex& released,
                  const SString& signature);

  // Writes products/CODE.lst, after every archive it names.
  bool WriteProductList(const std::string& code, const std::string& text);

  // Where a temporary archive for `stem` is packed.
  SString SharedArchivePath(const std::string& stem) const;

 private:
  // Stores `length` bytes at `position` of `archive` as an item; `name`
  // gets the item's name.
  bool StoreItem(const SString& archive, int64_t position, int64_t length, std::string* name);

  SString m_root;
  std::ostream& m_err;
};

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_STATIC_TREE_H_
