// SPackWalk: the bookkeeping a visitor keeps while it walks a pack tree.
//
// It holds the names of the folders above the current entry, which give
// entries their path keys ("/App/bin/tool.dll", each name escaped as the
// pack list text writes it), and the depth inside a folder whose whole
// subtree is left out. Visitors hold one and call EnterFolder/LeaveFolder
// from their own EnterFolder/LeaveFolder, so that every walk counts names
// and skipped folders alike.
#ifndef ORVA_PACKLIST_PACK_WALK_H_
#define ORVA_PACKLIST_PACK_WALK_H_

#include <vector>

#include "framework/sstring.h"

class SPackWalk {
 public:
  // Enters the folder `name`. False when it lies inside a skipped subtree:
  // it is then skipped with it, and the caller does nothing for it.
  bool EnterFolder(const SString& name);
  // Leaves the innermost folder. False when that folder was skipped, true
  // when the caller must undo what it did on entering it.
  bool LeaveFolder();
  // Leaves out the folder just entered with everything inside it.
  void SkipFolder() { m_skipDepth = 1; }
  // Whether the walk is inside a skipped folder.
  bool Skipping() const { return m_skipDepth > 0; }

  // The path key of `leaf` in the current folder; of the current folder
  // itself when `leaf` is empty.
  SString PathKeyOf(const SString& leaf) const;
  // The names of the folders entered, outermost first.
  const std::vector<SString>& Names() const { return m_names; }

 private:
  std::vector<SString> m_names;
  // The path key of each folder entered, kept so that a key costs one join.
  std::vector<SString> m_keys;
  int m_skipDepth = 0;
};

#endif  // ORVA_PACKLIST_PACK_WALK_H_
