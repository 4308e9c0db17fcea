// SFileSet: one installable component of a product and its tree.
//
// Holds the fileset's identity (code, name, version, uninstall flag) and owns
// the root entry, normally a folder, possibly a single file.
#ifndef ORVA_PACKLIST_FILE_SET_H_
#define ORVA_PACKLIST_FILE_SET_H_

#include <memory>

#include "framework/file_spec.h"
#include "framework/sstring.h"
#include "packlist/pack_entry.h"
#include "packlist/version.h"

class SFileSet {
 public:
  SFileSet() = default;
  SFileSet(const SFileSet&) = delete;
  SFileSet& operator=(const SFileSet&) = delete;

  // EnterFileSet, the root's Accept (when there is a root) and LeaveFileSet,
  // stopping at the first false; returns the last result. False for a null
  // visitor.
  bool Accept(SPackVisitor* visitor);
  // The root's FindByPath from index 0; null without a root.
  SPackEntry* FindByPath(const SPackPath& names);
  // The number of entries in the tree; 0 without a root.
  int CountEntries() const;

  SPackEntry* root() const { return m_root.get(); }
  // Takes ownership of `root`, deleting the previous one.
  void SetRoot(std::unique_ptr<SPackEntry> root);
  void ClearRoot() { m_root.reset(); }
  // Renames the root entry when it has another name.
  void RenameRoot(const SString& newName);

  // Merges `other` into this fileset: its folders are added where missing
  // (existing folders keep their attributes) and its files are added or
  // replace older ones (AddNewerFile). With `copyIdentity`, code, name and
  // version are copied first (the uninstall flag is not). A root that is a
  // file is not merged. When `other` has a root folder of another name, it
  // replaces this fileset's root and everything under it.
  void Merge(const SFileSet& other, bool copyIdentity);

  // When both roots are folders, copies the root folder's own fields (name,
  // platform conditions, attributes, dates, destination, permissions and
  // Finder window data) from `other`; children are untouched.
  void CopyRootAttributes(const SFileSet& other);

  // Reads the fileset record of the pack list archive at `path`; see
  // packlist/binary_fileset.h. Deletes the current root first.
  bool ReadArchiveFileSet(const SString& path);
  // The same for a reference; false unless it is valid, exists and is
  // not a folder.
  bool ReadArchiveFileSet(const SFileSpec& file);

  SString code;
  SString name;
  SVersion version = 0;
  uint8_t uninstall = 1;
  // Kept from version-3 archives; not used otherwise.
  SString extraText;

 private:
  std::unique_ptr<SPackEntry> m_root;
};

// The visitor behind SFileSet::Merge: walks the source fileset and builds
// the missing folders and newer files in the target.
class SPackMerger : public SPackVisitor {
 public:
  explicit SPackMerger(SFileSet* target) : m_target(target) {}

  bool EnterFolder(SPackFolder* folder) override;
  bool LeaveFolder(SPackFolder* folder) override;
  bool VisitFile(SPackFile* file) override;

 private:
  SFileSet* m_target;
  SPackPath m_path;
  std::vector<SPackFolder*> m_folders;
};

#endif  // ORVA_PACKLIST_FILE_SET_H_
