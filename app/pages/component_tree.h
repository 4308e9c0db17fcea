// SComponentTree: the optional filesets of a product arranged by their group
// paths, as the choice page offers them for a custom choice.
//
// Each optional fileset is a leaf at its group path ("grp", group names
// separated by "\") followed by its own name. Children are kept sorted by
// name (byte-wise, case-sensitive, as SString compares) and found by binary
// search. Two optional filesets with the same group and name share one leaf,
// which stands for the later of them.
//
// The tree keeps no state of its own: a leaf's state is its fileset's
// selected flag, a group's the common state of its children, so whatever
// changes the selection (Easy Install, Complete Uninstall) is seen at once.
#ifndef ORVA_APP_PAGES_COMPONENT_TREE_H_
#define ORVA_APP_PAGES_COMPONENT_TREE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/state/run_state.h"
#include "framework/sstring.h"

// Node states, as the tree control shows them.
constexpr uint16_t kComponentUnchecked = 0;
constexpr uint16_t kComponentChecked = 1;
constexpr uint16_t kComponentMixed = 0xFFFF;

class SComponentNode {
 public:
  // Leaves name their fileset by its index in the offered list.
  static constexpr size_t kNoChoice = static_cast<size_t>(-1);

  explicit SComponentNode(const SString& name) : m_name(name) {}
  SComponentNode(const SComponentNode&) = delete;
  SComponentNode& operator=(const SComponentNode&) = delete;

  const SString& name() const { return m_name; }
  const std::vector<std::unique_ptr<SComponentNode>>& children() const { return m_children; }
  bool IsLeaf() const { return m_children.empty(); }
  size_t choice() const { return m_choice; }
  void SetChoice(size_t index) { m_choice = index; }

  // Inserts `path` (names separated by "\") below this node and returns the
  // last node reached, creating missing nodes at their sorted places. Empty
  // names (as in "a\\b" or a trailing "\") are skipped; a path without any
  // name returns null.
  SComponentNode* InsertPath(const SString& path);
  // The child named `name` (exact match), or null.
  SComponentNode* FindChild(const SString& name) const;

 private:
  SString m_name;
  std::vector<std::unique_ptr<SComponentNode>> m_children;
  size_t m_choice = kNoChoice;
};

class SComponentTree {
 public:
  // The tree of the optional filesets of `filesets`, which must outlive it.
  // Leaves refer to filesets by index, so a list that is replaced later
  // leaves no dangling link (a leaf past its end counts as unchecked).
  explicit SComponentTree(std::vector<SOfferedFileset>& filesets);
  SComponentTree(const SComponentTree&) = delete;
  SComponentTree& operator=(const SComponentTree&) = delete;

  // The path of a fileset in the tree: its group, a "\" unless the group is
  // empty or ends with one, then its name.
  static SString PathOf(const SOfferedFileset& offered);

  const SComponentNode& root() const { return m_root; }
  // The node at `path` (exact names), or null.
  const SComponentNode* Find(const SString& path) const;

  // Leaf: its fileset's selected flag. Group: the common state of its
  // children, or kComponentMixed when they differ or it has none.
  uint16_t State(const SComponentNode& node) const;
  // Leaf: sets its fileset's selected flag (any state but unchecked
  // selects). Group: sets every leaf below it.
  void SetState(const SComponentNode& node, uint16_t state);

  // Calls `visit(leaf, path)` for every leaf, in display order.
  template <typename Visit>
  void ForEachLeaf(Visit visit) const {
    WalkLeaves(m_root, SString(), visit);
  }

 private:
  template <typename Visit>
  void WalkLeaves(const SComponentNode& node, const SString& path, Visit& visit) const {
    for (const auto& child : node.children()) {
      SString childPath = path.IsEmpty() ? child->name() : path + "\\" + child->name();
      if (child->IsLeaf()) {
        visit(*child, childPath);
      } else {
        WalkLeaves(*child, childPath, visit);
      }
    }
  }
  SOfferedFileset* ChoiceOf(const SComponentNode& leaf) const;

  std::vector<SOfferedFileset>& m_filesets;
  SComponentNode m_root;
};

#endif  // ORVA_APP_PAGES_COMPONENT_TREE_H_
