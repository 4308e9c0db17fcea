/*
 * Keeps matching stacks of folder names and their path keys, and a skip depth that counts the
 * levels entered inside a skipped folder.
 */
#include "packlist/pack_walk.h"

#include "packlist/pack_list_syntax.h"

bool SPackWalk::EnterFolder(const SString& name) {
  m_keys.push_back(PathKeyOf(name));
  m_names.push_back(name);
  if (m_skipDepth == 0) return true;
  ++m_skipDepth;
  return false;
}

bool SPackWalk::LeaveFolder() {
  if (!m_names.empty()) {
    m_names.pop_back();
    m_keys.pop_back();
  }
  if (m_skipDepth == 0) return true;
  --m_skipDepth;
  return false;
}

SString SPackWalk::PathKeyOf(const SString& leaf) const {
  // An empty stack starts from an empty key, so a top folder "App" gets "/App".
  SString key = m_keys.empty() ? SString() : m_keys.back();
  if (!leaf.IsEmpty()) key += "/" + EscapeName(leaf);
  return key;
}
