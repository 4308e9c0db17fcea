// Where a fileset's entries land, as the engine places them: a list that
// would put anything in a guarded path (the installer's own state) is found
// before the walk that makes folders, and only the allowed files pass.
#include "install/destination_folders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/platform.h"
#include "packlist/file_set.h"
#include "packlist/pack_entry.h"
#include "tests/test_util.h"

namespace {

// An entry of a test tree: a folder (with children) or a file.
struct Node {
  const char* name;
  uint8_t destination;
  std::vector<Node> children;
  bool folder = true;
};

Node File(const char* name, uint8_t destination) { return Node{name, destination, {}, false}; }

std::unique_ptr<SPackEntry> Build(const Node& node) {
  if (!node.folder) {
    auto file = std::make_unique<SPackFile>();
    file->name = node.name;
    file->destination = node.destination;
    return file;
  }
  auto folder = std::make_unique<SPackFolder>();
  folder->name = node.name;
  folder->destination = node.destination;
  for (const Node& child : node.children) folder->AddChild(Build(child));
  return folder;
}

SString Join(const SString& folder, const char* name) {
  SString path = folder;
  if (!IsPathSeparator(path[path.GetLength() - 1])) path += kPathSeparator;
  return path + name;
}

TEST(DestinationFoldersTest, FindsTheFirstEntryPlacedInAGuardedPath) {
  testutil::ScratchDir dir;
  SFileSpec sandbox;
  SFileSpec support;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  ASSERT_TRUE(support.GetSpecialFolder(SFileSpec::kApplicationSupportFolder));
  const SString journal = Join(sandbox.GetPath(), "Journal");
  const SString program = Join(sandbox.GetPath(), "Updater");
  const std::vector<SString> guarded = {journal, Join(sandbox.GetPath(), "inet_registry"),
                                        program};
  const std::vector<SString> allowed = {program};
  // On systems whose application support folder holds the sandbox folder
  // (Linux), that destination reaches the journal too.
  const SString supportPath = support.GetPath();
  const bool supportHoldsSandbox = PathLiesIn(sandbox.GetPath(), supportPath);
  const SString viaSupport = supportHoldsSandbox ? journal : SString();

  struct Case {
    const char* name;
    Node root;
    SString expected;  // empty: nothing reaches a guarded path
  };
  const Case cases[] = {
      {"the product's own folder", {"App", kDestNotSet, {File("readme", kDestNotSet)}}, ""},
      {"a folder of the sandbox named as the journal folder",
       {"App", kDestNotSet,
        {{"Journal", kDestSandbox, {File("ZZZ.jnl", kDestNotSet)}}}},
       journal},
      {"a file straight into the journal folder's place",
       {"App", kDestNotSet, {File("Journal", kDestSandbox)}}, journal},
      {"the installed-product registry file",
       {"App", kDestNotSet, {File("inet_registry", kDestSandbox)}},
       Join(sandbox.GetPath(), "inet_registry")},
      {"the installer's program file, placed by its fileset",
       {"App", kDestNotSet, {File("Updater", kDestSandbox), File("other", kDestSandbox)}}, ""},
      {"a folder at the installer's program's name",
       {"App", kDestNotSet, {{"Updater", kDestSandbox, {File("x", kDestNotSet)}}}}, program},
      {"a folder that is not placed places nothing below it",
       {"App", kDestNone, {{"Journal", kDestSandbox, {File("ZZZ.jnl", kDestNotSet)}}}}, ""},
      {"inherited through folders of the application support folder",
       {"App", kDestNotSet,
        {{"Varnholt", kDestApplicationSupport,
          {{"Internet", kDestNotSet,
            {{"Journal", kDestNotSet, {File("ZZZ.jnl", kDestNotSet)}}}}}}}},
       viaSupport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SFileSet set;
    set.code = "APP";
    set.SetRoot(Build(c.root));
    SDestinationFolders folders(SFileSpec(SString(dir.slash().c_str())));
    EXPECT_STREQ(folders.FirstGuardedPlacement(set, guarded, allowed).c_str(),
                 c.expected.c_str());
  }
}

}  // namespace
