/*
 * Builds and queries the tree of a product's optional filesets. NextName splits a "\"-separated
 * path, and InsertPath and FindChild keep each node's children sorted so that lower_bound finds
 * them. The constructor inserts each optional fileset's PathOf and records the fileset's index as
 * the leaf's choice. State and SetState recurse over the nodes and read or write the filesets'
 * selected flags through ChoiceOf, so the tree holds no selection of its own.
 */
#include "app/pages/component_tree.h"

#include <algorithm>

namespace {

// The name at `*position` in a path of names separated by "\"; moves
// `*position` past the separator after it.
SString NextName(const SString& path, int* position) {
  int end = *position;
  while (end < path.GetLength() && path[end] != '\\') ++end;
  SString name = path.Mid(*position, end - *position);
  *position = end + 1;
  return name;
}

}  // namespace

SComponentNode* SComponentNode::InsertPath(const SString& path) {
  SComponentNode* node = this;
  bool any = false;
  int position = 0;
  while (position < path.GetLength()) {
    SString name = NextName(path, &position);
    // A doubled, leading or trailing separator yields an empty name, which is skipped without
    // moving down.
    if (name.IsEmpty()) continue;
    auto& children = node->m_children;
    auto at =
        std::lower_bound(children.begin(), children.end(), name,
                         [](const std::unique_ptr<SComponentNode>& child, const SString& key) {
                           return child->m_name.Compare(key.c_str()) < 0;
                         });
    // Inserting at the lower_bound position keeps the children sorted for later searches.
    if (at == children.end() || (*at)->m_name != name) {
      at = children.insert(at, std::make_unique<SComponentNode>(name));
    }
    node = at->get();
    any = true;
  }
  return any ? node : nullptr;
}

SComponentNode* SComponentNode::FindChild(const SString& name) const {
  auto at = std::lower_bound(m_children.begin(), m_children.end(), name,
                             [](const std::unique_ptr<SComponentNode>& child, const SString& key) {
                               return child->m_name.Compare(key.c_str()) < 0;
                             });
  if (at == m_children.end() || (*at)->m_name != name) return nullptr;
  return at->get();
}

SComponentTree::SComponentTree(std::vector<SOfferedFileset>& filesets)
    : m_filesets(filesets), m_root(SString()) {
  for (size_t i = 0; i < filesets.size(); ++i) {
    if (!filesets[i].optional) continue;
    // A later fileset at the same path takes the leaf over.
    SComponentNode* leaf = m_root.InsertPath(PathOf(filesets[i]));
    if (leaf != nullptr) leaf->SetChoice(i);
  }
}

SString SComponentTree::PathOf(const SOfferedFileset& offered) {
  SString path = offered.ShownGroup();
  // For example, group "Extras\Help" and name "Docs" give "Extras\Help\Docs", while group
  // "Extras\" gets no second separator.
  if (!path.IsEmpty() && !path.EndsWith("\\")) path += "\\";
  if (offered.fileset) path += offered.ShownName();
  return path;
}

const SComponentNode* SComponentTree::Find(const SString& path) const {
  const SComponentNode* node = &m_root;
  int position = 0;
  bool any = false;
  while (position < path.GetLength()) {
    SString name = NextName(path, &position);
    if (name.IsEmpty()) continue;
    node = node->FindChild(name);
    if (node == nullptr) return nullptr;
    any = true;
  }
  return any ? node : nullptr;
}

SOfferedFileset* SComponentTree::ChoiceOf(const SComponentNode& leaf) const {
  // If the index lies past the list's end, State reads the leaf as unchecked and SetState leaves
  // it alone.
  if (leaf.choice() >= m_filesets.size()) return nullptr;
  return &m_filesets[leaf.choice()];
}

uint16_t SComponentTree::State(const SComponentNode& node) const {
  if (node.IsLeaf()) {
    // A node without children that stands for no fileset is a group with
    // none (the root of an empty tree).
    if (node.choice() == SComponentNode::kNoChoice) return kComponentMixed;
    const SOfferedFileset* choice = ChoiceOf(node);
    return choice != nullptr && choice->selected ? kComponentChecked : kComponentUnchecked;
  }
  const auto& children = node.children();
  // A group has at least one child. The loop stops once the state is mixed, so Docs unchecked
  // beside Samples checked makes Extras mixed.
  uint16_t common = State(*children.front());
  for (size_t i = 1; i < children.size() && common != kComponentMixed; ++i) {
    if (State(*children[i]) != common) common = kComponentMixed;
  }
  return common;
}

void SComponentTree::SetState(const SComponentNode& node, uint16_t state) {
  if (node.IsLeaf()) {
    // Mixed, like checked, selects the fileset.
    if (SOfferedFileset* choice = ChoiceOf(node)) choice->selected = state != kComponentUnchecked;
    return;
  }
  for (const auto& child : node.children()) SetState(*child, state);
}
