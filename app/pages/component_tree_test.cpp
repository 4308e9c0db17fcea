// The component tree: paths, sorted and shared nodes, and node states through
// groups of one and two levels, read from and written to the filesets'
// selected flags.
#include "app/pages/component_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One fileset to offer: an empty group puts it at the top of the tree, and only optional ones
// become leaves.
struct Offer {
  const char* name;
  const char* group;
  bool optional;
  bool selected;
};

// Each offer gets its own SFileSet with the name copied into both name and code, and its place in
// the vector becomes the index that a leaf shows as #index.
std::vector<SOfferedFileset> MakeOffers(const std::vector<Offer>& offers) {
  std::vector<SOfferedFileset> filesets;
  for (const Offer& offer : offers) {
    SOfferedFileset offered;
    offered.fileset = std::make_unique<SFileSet>();
    offered.fileset->name = offer.name;
    offered.fileset->code = offer.name;
    offered.group = offer.group;
    offered.optional = offer.optional;
    offered.selected = offer.selected;
    filesets.push_back(std::move(offered));
  }
  return filesets;
}

// The tree as indented lines: "name" for groups, "name=#index" for leaves.
std::vector<std::string> Lines(const SComponentNode& node, int depth = 0) {
  std::vector<std::string> lines;
  for (const auto& child : node.children()) {
    // Two spaces per level, so the expected lines show nesting as well as order.
    std::string line(static_cast<size_t>(2 * depth), ' ');
    line += child->name().c_str();
    if (child->IsLeaf()) line += "=#" + std::to_string(child->choice());
    lines.push_back(line);
    for (const std::string& below : Lines(*child, depth + 1)) lines.push_back(below);
  }
  return lines;
}

// For the sorted case, Main is #0 and not optional, so it is absent; then b is #1, B #2 and a #3.
// Byte order puts "B" before "a" before "b", which gives B=#2, a=#3, b=#1.
TEST(ComponentTreeTest, PathsOfTheOptionalFilesetsMakeTheTree) {
  struct Case {
    const char* name;
    std::vector<Offer> offers;
    std::vector<std::string> tree;
  } cases[] = {
      {"no optional fileset", {{"Main", "", false, true}}, {}},
      {"only optional ones, sorted byte-wise",
       {{"Main", "", false, true},
        {"b", "", true, false},
        {"B", "", true, false},
        {"a", "", true, false}},
       {"B=#2", "a=#3", "b=#1"}},
      {"groups of one and two levels share their top node",
       {{"Docs", "Extras\\Help", true, false}, {"Samples", "Extras", true, true}},
       {"Extras", "  Help", "    Docs=#0", "  Samples=#1"}},
      {"a group that ends with its separator",
       {{"Docs", "Extras\\", true, false}},
       {"Extras", "  Docs=#0"}},
      {"the same group and name share a leaf, the later one linked",
       {{"Docs", "Extras", true, false}, {"Docs", "Extras", true, true}},
       {"Extras", "  Docs=#1"}},
      {"empty names between separators are skipped",
       {{"Docs", "\\Extras\\\\", true, false}},
       {"Extras", "  Docs=#0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree is built over this vector, so the vector is declared first and outlives it.
    std::vector<SOfferedFileset> filesets = MakeOffers(c.offers);
    SComponentTree tree(filesets);
    EXPECT_EQ(Lines(tree.root()), c.tree);
  }
}

// An empty group gives the bare name, and a group ending in its separator does not double it:
// "A\\" and Docs give "A\\Docs".
TEST(ComponentTreeTest, PathOfJoinsGroupAndName) {
  std::vector<SOfferedFileset> filesets = MakeOffers(
      {{"Docs", "", true, false}, {"Docs", "A\\B", true, false}, {"Docs", "A\\", true, false}});
  EXPECT_EQ(SComponentTree::PathOf(filesets[0]), "Docs");
  EXPECT_EQ(SComponentTree::PathOf(filesets[1]), "A\\B\\Docs");
  EXPECT_EQ(SComponentTree::PathOf(filesets[2]), "A\\Docs");
}

// One fileset grouped two levels deep (Extras\Help\Docs), one grouped under
// the first level alone (Extras\Samples), and one at the top (Tools).
class ComponentStateTest : public testing::Test {
 protected:
  // Members are built in declaration order, so m_tree sees the four filled filesets. Main (#0) is
  // not optional and has no node, while Docs, Samples and Tools are #1 to #3.
  std::vector<SOfferedFileset> m_filesets = MakeOffers({{"Main", "", false, true},
                                                        {"Docs", "Extras\\Help", true, false},
                                                        {"Samples", "Extras", true, false},
                                                        {"Tools", "", true, false}});
  SComponentTree m_tree{m_filesets};

  // A missing path records a failure but returns the root, so the test goes on without
  // dereferencing null.
  const SComponentNode& Node(const char* path) {
    const SComponentNode* node = m_tree.Find(path);
    EXPECT_NE(node, nullptr) << path;
    return node != nullptr ? *node : m_tree.root();
  }
  std::vector<bool> Selected() const {
    std::vector<bool> selected;
    for (const SOfferedFileset& offered : m_filesets) selected.push_back(offered.selected);
    return selected;
  }
};

// States are 0 (unchecked), 1 (checked) or kComponentMixed. Main is selected in every case but
// never counts, so "none" still gives a root of 0. With only Docs selected, Help is 1, and Extras
// and the root are mixed.
TEST_F(ComponentStateTest, GroupsShowTheCommonStateOfTheirLeaves) {
  struct Case {
    const char* name;
    std::vector<bool> selected;  // Main, Docs, Samples, Tools
    uint16_t extras, help, docs, samples, root;
  } cases[] = {
      {"none", {true, false, false, false}, 0, 0, 0, 0, 0},
      {"all", {true, true, true, true}, 1, 1, 1, 1, 1},
      {"the deep leaf alone",
       {true, true, false, false},
       kComponentMixed,
       1,
       1,
       0,
       kComponentMixed},
      {"the shallow leaf alone",
       {true, false, true, false},
       kComponentMixed,
       0,
       0,
       1,
       kComponentMixed},
      {"both group leaves, not the top leaf",
       {true, true, true, false},
       1,
       1,
       1,
       1,
       kComponentMixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every flag is written for each case, so no case depends on the one before it, and State is
    // read after the flags change.
    for (size_t i = 0; i < m_filesets.size(); ++i) m_filesets[i].selected = c.selected[i];
    EXPECT_EQ(m_tree.State(Node("Extras")), c.extras);
    EXPECT_EQ(m_tree.State(Node("Extras\\Help")), c.help);
    EXPECT_EQ(m_tree.State(Node("Extras\\Help\\Docs")), c.docs);
    EXPECT_EQ(m_tree.State(Node("Extras\\Samples")), c.samples);
    EXPECT_EQ(m_tree.State(m_tree.root()), c.root);
  }
}

TEST_F(ComponentStateTest, SettingANodeSetsEveryLeafBelowIt) {
  struct Case {
    const char* path;
    uint16_t state;
    std::vector<bool> selected;  // Main, Docs, Samples, Tools, from none selected
  } cases[] = {
      {"Extras", kComponentChecked, {true, true, true, false}},
      {"Extras\\Help", kComponentChecked, {true, true, false, false}},
      {"Extras\\Samples", kComponentChecked, {true, false, true, false}},
      {"Tools", kComponentChecked, {true, false, false, true}},
      // A mixed state asked for selects, as a click on a mixed box does.
      {"Extras", kComponentMixed, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starting at 1 keeps Main selected and clears the optional filesets before each case.
    for (size_t i = 1; i < m_filesets.size(); ++i) m_filesets[i].selected = false;
    m_tree.SetState(Node(c.path), c.state);
    EXPECT_EQ(Selected(), c.selected);
    // Clearing the node again leaves only what is not below it.
    m_tree.SetState(Node(c.path), kComponentUnchecked);
    // Main stays selected because it is not a leaf below any node.
    EXPECT_EQ(Selected(), (std::vector<bool>{true, false, false, false}));
  }
}

TEST(ComponentTreeTest, AnEmptyTreeIsMixedAndALeafPastTheListIsUnchecked) {
  std::vector<SOfferedFileset> filesets = MakeOffers({{"Docs", "", true, true}});
  SComponentTree tree(filesets);
  const SComponentNode* docs = tree.Find("Docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(tree.State(*docs), kComponentChecked);
  // The list was replaced (a fetched list for an update): nothing dangles.
  filesets.clear();
  EXPECT_EQ(tree.State(*docs), kComponentUnchecked);
  tree.SetState(*docs, kComponentChecked);

  std::vector<SOfferedFileset> none;
  SComponentTree empty(none);
  // A root with no leaves below it reports mixed, not unchecked.
  EXPECT_EQ(empty.State(empty.root()), kComponentMixed);
}

}  // namespace
