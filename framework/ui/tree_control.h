// STreeControl: a tree of named nodes with three states (unchecked, checked,
// mixed), as the component list of a product shows them.
//
// Leaves hold their own state; a group's state is the common state of its
// children, or mixed when they differ or when it has none. Setting a group
// sets every leaf below it. Children are kept sorted by name (case-sensitive
// string order) and are found by binary search.
#ifndef ORVA_FRAMEWORK_UI_TREE_CONTROL_H_
#define ORVA_FRAMEWORK_UI_TREE_CONTROL_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/ui/control.h"

constexpr uint16_t kNodeUnchecked = 0;
constexpr uint16_t kNodeChecked = 1;
constexpr uint16_t kNodeMixed = 0xFFFF;

class STreeNode {
 public:
  explicit STreeNode(const SString& name, STreeNode* parent) : m_name(name), m_parent(parent) {}

  const SString& name() const { return m_name; }
  STreeNode* parent() const { return m_parent; }
  const std::vector<std::unique_ptr<STreeNode>>& children() const { return m_children; }
  bool IsLeaf() const { return m_children.empty(); }
  // The names from the top-level node down to this one, joined with "\".
  SString Path() const;

  // The owner's data for a leaf (for the installer, its fileset choice).
  void* data() const { return m_data; }
  void SetData(void* data) { m_data = data; }

 private:
  friend class STreeControl;
  SString m_name;
  STreeNode* m_parent;
  std::vector<std::unique_ptr<STreeNode>> m_children;
  uint16_t m_state = kNodeUnchecked;  // leaves only
  void* m_data = nullptr;
};

class STreeControl : public SControl {
 public:
  STreeControl(SPage* page, const SRect& rect);

  // The invisible root; its children are the top-level nodes.
  STreeNode* root() { return &m_root; }
  const STreeNode* root() const { return &m_root; }

  // Inserts a path of names separated by "\" (empty names are skipped) and
  // returns the last node reached; nodes that exist already are reused.
  // Returns nullptr for a path without any name.
  STreeNode* InsertPath(const SString& path);
  // The node at a path of names separated by "\", names compared without
  // regard to case; nullptr when there is none.
  STreeNode* FindPath(const SString& path) const;

  // Leaf: its state. Group: the common state of its children, or kNodeMixed
  // when they differ or when it has none.
  uint16_t State(const STreeNode* node) const;
  // Leaf: sets its state. Group: sets every leaf below it.
  void SetState(STreeNode* node, uint16_t state);

  // The user clicked the node's box: an unchecked or mixed node becomes
  // checked, a checked one unchecked; the listener is notified. Ignored
  // unless the tree is shown and enabled; answers whether it acted.
  bool Click(STreeNode* node);
  // The user asked for a state by path (text mode "tick"/"untick"): sets it
  // and notifies. Answers false for an unknown path or a control that is not
  // shown and enabled.
  bool SetStateByUser(const SString& path, bool checked);

  // Calls `visit` for every node, depth first in display order, with its
  // depth (0 for top-level nodes).
  template <typename Visit>
  void ForEachNode(Visit visit) const {
    Walk(&m_root, -1, visit);
  }

 private:
  template <typename Visit>
  void Walk(const STreeNode* node, int depth, Visit& visit) const {
    if (node != &m_root) visit(*node, depth);
    for (const auto& child : node->children()) Walk(child.get(), depth + 1, visit);
  }
  void SetLeaves(STreeNode* node, uint16_t state);

  STreeNode m_root;
};

#endif  // ORVA_FRAMEWORK_UI_TREE_CONTROL_H_
