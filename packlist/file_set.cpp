/*
 * Runs SFileSet's tree calls through its root entry and merges filesets by walking the source with
 * SPackMerger. EnterFolder pushes the source folder's name and the matching target folder,
 * LeaveFolder pops both, and VisitFile copies files into the folder on top, so the top always
 * matches the source folder being walked.
 */
#include "packlist/file_set.h"

#include <utility>

bool SFileSet::Accept(SPackVisitor* visitor) {
  if (visitor == nullptr) return false;
  bool result = visitor->EnterFileSet(this);
  // The tree is walked only after EnterFileSet agreed.
  if (result && m_root != nullptr) result = m_root->Accept(visitor);
  if (result) result = visitor->LeaveFileSet(this);
  return result;
}

SPackEntry* SFileSet::FindByPath(const SPackPath& names) {
  return m_root == nullptr ? nullptr : m_root->FindByPath(names, 0);
}

int SFileSet::CountEntries() const { return m_root == nullptr ? 0 : m_root->CountEntries(); }

void SFileSet::SetRoot(std::unique_ptr<SPackEntry> root) { m_root = std::move(root); }

void SFileSet::RenameRoot(const SString& newName) {
  if (m_root != nullptr && m_root->name != newName) m_root->name = newName;
}

void SFileSet::Merge(const SFileSet& other, bool copyIdentity) {
  if (copyIdentity) {
    code = other.code;
    name = other.name;
    version = other.version;
  }
  SPackMerger merger(this);
  // The merger only reads the source; Accept is non-const because other
  // visitors change the entries they visit.
  const_cast<SFileSet&>(other).Accept(&merger);
}

void SFileSet::CopyRootAttributes(const SFileSet& other) {
  if (m_root == nullptr || other.m_root == nullptr) return;
  if (!m_root->IsFolder() || !other.m_root->IsFolder()) return;
  static_cast<SPackFolder*>(m_root.get())
      ->CopyFolderFields(*static_cast<const SPackFolder*>(other.m_root.get()), true);
}

// ---------------------------------------------------------------------------
// SPackMerger

bool SPackMerger::EnterFolder(SPackFolder* folder) {
  m_path.push_back(folder->name);
  SPackEntry* target = nullptr;
  // At the source root the path holds one name, compared case-insensitively with the target
  // root's: source "App" merges into target "app", but replaces a target root named "Base".
  if (m_folders.empty()) {
    target = m_target->FindByPath(m_path);
    if (target == nullptr) {
      m_target->SetRoot(folder->CloneShallow());
      target = m_target->root();
    }
  } else {
    SPackFolder* parent = m_folders.back();
    target = parent->FindChild(folder->name);
    if (target == nullptr) {
      std::unique_ptr<SPackEntry> copy = folder->CloneShallow();
      target = copy.get();
      if (!parent->AddChild(std::move(copy))) return false;
    }
  }
  // A source folder that meets a target file of the same name stops the merge.
  if (!target->IsFolder()) return false;
  m_folders.push_back(static_cast<SPackFolder*>(target));
  return true;
}

bool SPackMerger::LeaveFolder(SPackFolder*) {
  if (!m_folders.empty()) m_folders.pop_back();
  if (!m_path.empty()) m_path.pop_back();
  return true;
}

bool SPackMerger::VisitFile(SPackFile* file) {
  // An empty stack means the source root is a file, which is not merged; AddNewerFile's false is
  // ignored, so the walk goes on.
  if (!m_folders.empty()) m_folders.back()->AddNewerFile(*file);
  return true;
}
