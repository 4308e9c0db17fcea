/*
 * Builds and queries the tree's nodes by paths of names separated by "\", and works out tri-state
 * check values. InsertPath walks the path one name at a time, reusing a child found by binary
 * search over the sorted children or inserting a new one in order. FindPath trims each name and
 * matches it without regard to case. Groups get their state from their leaves recursively, and
 * SetState writes it down to the leaves. Click and SetStateByUser are the user's paths in; both
 * also notify the listener.
 */
#include "framework/ui/tree_control.h"

#include <algorithm>

SString STreeNode::Path() const {
  SString path;
  for (const STreeNode* node = this; node != nullptr && node->m_parent != nullptr;
       node = node->m_parent) {
    // Each ancestor's name is put in front, so for "Fonts" under "Extras" the path goes "Fonts"
    // and then "Extras\Fonts". The loop stops before the root, so the root's empty name is never
    // added.
    path = path.IsEmpty() ? node->m_name : node->m_name + "\\" + path;
  }
  return path;
}

STreeControl::STreeControl(SPage* page, const SRect& rect)
    : SControl(SControlKind::kTree, page, rect), m_root(SString(), nullptr) {}

STreeNode* STreeControl::InsertPath(const SString& path) {
  STreeNode* node = &m_root;
  bool any = false;
  int position = 0;
  SString name;
  // `<=` lets the name after the last separator be read. For "A\B", position 0 gives "A" and
  // position 2 gives "B"; position then becomes 4 and the loop ends.
  while (position <= path.GetLength()) {
    int end = position;
    while (end < path.GetLength() && path[end] != '\\') ++end;
    name = path.Mid(position, end - position);
    position = end + 1;
    if (name.IsEmpty()) {
      // An empty name comes from a leading, doubled or trailing separator. It is skipped, and at
      // the end of the text it ends the walk.
      if (end >= path.GetLength()) break;
      continue;
    }
    auto& children = node->m_children;
    auto at = std::lower_bound(children.begin(), children.end(), name,
                               [](const std::unique_ptr<STreeNode>& child, const SString& key) {
                                 return child->m_name.Compare(key) < 0;
                               });
    if (at == children.end() || (*at)->m_name.Compare(name) != 0) {
      at = children.insert(at, std::make_unique<STreeNode>(name, node));
    }
    node = at->get();
    any = true;
  }
  if (!any) return nullptr;
  Changed(kChangeItems);
  return node;
}

STreeNode* STreeControl::FindPath(const SString& path) const {
  const STreeNode* node = &m_root;
  bool any = false;
  int position = 0;
  while (position <= path.GetLength()) {
    int end = position;
    while (end < path.GetLength() && path[end] != '\\') ++end;
    SString name = path.Mid(position, end - position);
    name.Trim();
    position = end + 1;
    if (name.IsEmpty()) {
      if (end >= path.GetLength()) break;
      continue;
    }
    const STreeNode* found = nullptr;
    // A linear scan is used because the children are sorted case-sensitively, and that order
    // cannot guide a search that ignores case.
    for (const auto& child : node->children()) {
      if (child->name().CompareNoCase(name) == 0) {
        found = child.get();
        break;
      }
    }
    if (found == nullptr) return nullptr;
    node = found;
    any = true;
  }
  return any ? const_cast<STreeNode*>(node) : nullptr;
}

uint16_t STreeControl::State(const STreeNode* node) const {
  if (node == nullptr) return kNodeUnchecked;
  // The root is a leaf only when the tree is empty, and it then reads as mixed.
  if (node->IsLeaf()) return node == &m_root ? kNodeMixed : node->m_state;
  uint16_t common = State(node->m_children.front().get());
  for (size_t i = 1; i < node->m_children.size(); ++i) {
    if (common == kNodeMixed) break;
    if (State(node->m_children[i].get()) != common) common = kNodeMixed;
  }
  return common;
}

void STreeControl::SetLeaves(STreeNode* node, uint16_t state) {
  if (node->IsLeaf()) {
    node->m_state = state;
    return;
  }
  for (auto& child : node->m_children) SetLeaves(child.get(), state);
}

void STreeControl::SetState(STreeNode* node, uint16_t state) {
  if (node == nullptr) return;
  // Every state other than unchecked, kNodeMixed included, is stored as checked, so leaves only
  // ever hold two values.
  if (state != kNodeUnchecked) state = kNodeChecked;
  SetLeaves(node, state);
  Changed(kChangeValue);
}

bool STreeControl::Click(STreeNode* node) {
  if (node == nullptr || node == &m_root || !IsShown() || !enabled()) return false;
  SetState(node, State(node) == kNodeChecked ? kNodeUnchecked : kNodeChecked);
  Notify();
  return true;
}

bool STreeControl::SetStateByUser(const SString& path, bool checked) {
  STreeNode* node = FindPath(path);
  if (node == nullptr || !IsShown() || !enabled()) return false;
  SetState(node, checked ? kNodeChecked : kNodeUnchecked);
  Notify();
  return true;
}
