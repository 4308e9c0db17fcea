/*
 * Tests the pack entry tree. Folders keep their children unique and in order by name, ignoring
 * case, and the tests also cover path lookup, counting, visitor walks, newer-file replacement,
 * merging and copying between filesets, Windows platform conditions and entry-name safety. Each
 * test builds its own small tree with the packtest helpers Folder, File and Add, several of them
 * from SampleFileSet, and checks the result through FindByPath, FindChild, CountEntries or a
 * recording visitor. No state is shared between tests, and every case table is run in a loop that
 * prints the failing case.
 */
#include "packlist/pack_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packlist/file_set.h"
#include "packlist/pack_list_test_util.h"

namespace {

using packtest::Add;
using packtest::File;
using packtest::Folder;

// App/{readme.txt, Sub/{File}}
std::unique_ptr<SFileSet> SampleFileSet() {
  // Four entries in all, App, readme.txt, Sub and File, which is the count CountsEntries expects.
  auto fs = std::make_unique<SFileSet>();
  auto app = Folder("App");
  Add(app.get(), File("readme.txt"));
  // Add hands back the child it attached, so Sub can still be filled after it has been moved into
  // App.
  SPackFolder* sub = Add(app.get(), Folder("Sub"));
  Add(sub, File("File"));
  // The root is set last because `app` is moved here; the children were added earlier through raw
  // pointers.
  fs->SetRoot(std::move(app));
  return fs;
}

// Collects children in the folder's own iteration order, using the name stored in each entry
// rather than the map key, so the test sees the spelling that was kept.
std::vector<std::string> ChildNames(const SPackFolder& folder) {
  std::vector<std::string> names;
  for (const auto& [name, child] : folder.children()) names.push_back(child->name.c_str());
  return names;
}

TEST(PackFolderTest, ChildrenAreUniqueAndOrderedIgnoringCase) {
  SPackFolder folder;
  // The five names all differ after case folding, so every Add must return a non-null child.
  for (const char* name : {"b", "Z", "_x", "a1", "A"}) ASSERT_NE(Add(&folder, File(name)), nullptr);
  // ASCII letters fold to lower case and bytes compare unsigned, so "_"
  // (0x5F) sorts before every letter.
  EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"_x", "A", "a1", "b", "Z"}));

  // "README.TXT" below differs from this name only in case, so the folder treats it as a
  // duplicate.
  Add(&folder, File("Readme.txt"));
  std::unique_ptr<SPackEntry> second = File("README.TXT");
  EXPECT_FALSE(folder.AddChild(std::move(second)));
  ASSERT_NE(second, nullptr);  // a refused entry stays with the caller
  // Lookup ignores case and answers with the spelling that was stored first.
  EXPECT_EQ(folder.FindChild("readme.TXT")->name, "Readme.txt");
  // Six children: the five above plus "Readme.txt"; the refused duplicate is not counted.
  EXPECT_EQ(folder.ChildCount(), 6);
}

// The first name of a path is compared with the root's name only when the path has one name;
// longer paths skip it. A path that runs on through a file, or an empty path, finds nothing.
TEST(PackFolderTest, FindByPath) {
  auto fs = SampleFileSet();
  struct Case {
    std::vector<const char*> names;
    const char* found;  // nullptr: not found
  } cases[] = {
      {{"App"}, "App"},
      {{"app"}, "App"},
      {{"Other"}, nullptr},  // a one-name path compares the root's name
      {{"x", "Sub", "File"}, "File"},  // deeper paths match below any root name
      {{"App", "sub", "FILE"}, "File"},
      {{"App", "Sub"}, "Sub"},
      {{"App", "readme.txt"}, "readme.txt"},
      {{"App", "readme.txt", "more"}, nullptr},
      {{"App", "Missing"}, nullptr},
      {{"App", "Missing", "File"}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    SPackPath path;
    for (const char* n : c.names) path.push_back(n);
    SPackEntry* entry = fs->FindByPath(path);
    if (c.found == nullptr) {
      // For a case that should fail, the path length identifies the case.
      EXPECT_EQ(entry, nullptr) << c.names.size();
    } else {
      ASSERT_NE(entry, nullptr) << c.found;
      EXPECT_EQ(entry->name, c.found);
    }
  }
  // Indexes past the path or before it find nothing.
  EXPECT_EQ(fs->root()->FindByPath({"App"}, 1), nullptr);
  // The second argument indexes into the path: 1 is past the end of a one-name path, while -2 here
  // and -1 below are before its start.
  EXPECT_EQ(fs->root()->FindByPath({"App"}, -2), nullptr);
  // Even a file asked directly with an index before the path finds nothing.
  EXPECT_EQ(static_cast<SPackFolder*>(fs->root())->FindChild("readme.txt")->FindByPath({"readme.txt"}, -1),
            nullptr);
}

TEST(FileSetTest, CountsEntries) {
  // CountEntries counts the root together with everything below it.
  EXPECT_EQ(SampleFileSet()->CountEntries(), 4);
  SFileSet empty;
  // A fileset without a root counts zero and answers every lookup with null.
  EXPECT_EQ(empty.CountEntries(), 0);
  EXPECT_EQ(empty.FindByPath({"x"}), nullptr);

  // A fileset of one file.
  SFileSet single;
  single.SetRoot(File("tool.exe"));
  EXPECT_EQ(single.CountEntries(), 1);
  // A one-name path is matched against the file root's name ignoring case.
  EXPECT_EQ(single.FindByPath({"TOOL.EXE"}), single.root());
  // A file root has no children, so a two-name path cannot go below it.
  EXPECT_EQ(single.FindByPath({"x", "tool.exe"}), nullptr);
}

// Records the calls and answers false at the entry named `stopAt`.
class RecordingVisitor : public SPackVisitor {
 public:
  // With the default empty `stopAt` no logged token can match, since every token carries a marker
  // or a name, so every call answers true.
  explicit RecordingVisitor(std::string stopAt = "") : m_stopAt(std::move(stopAt)) {}
  bool EnterFileSet(SFileSet*) override { return Log("set"); }
  bool LeaveFileSet(SFileSet*) override { return Log("/set"); }
  bool EnterFolder(SPackFolder* f) override { return Log(std::string("[") + f->name.c_str()); }
  bool LeaveFolder(SPackFolder* f) override { return Log(std::string("]") + f->name.c_str()); }
  bool VisitFile(SPackFile* f) override { return Log(f->name.c_str()); }
  std::string log;

 private:
  // Appends the token before comparing it, so the log always ends with the token that stopped the
  // walk.
  bool Log(const std::string& what) {
    log += what + " ";
    return what != m_stopAt;
  }
  std::string m_stopAt;
};

// The expected logs show the walk order: enter the set, enter a folder, then its children in name
// order (files visited, folders entered and left), then leave. Stopping at "set" ends the walk
// before the root. Stopping at "/set" logs the complete walk and still returns false.
TEST(FileSetTest, AcceptWalksInNameOrderAndStopsAtFirstFalse) {
  auto fs = SampleFileSet();
  struct Case {
    const char* stopAt;
    bool result;
    const char* log;
  } cases[] = {
      {"", true, "set [App readme.txt [Sub File ]Sub ]App /set "},
      {"readme.txt", false, "set [App readme.txt "},
      {"]Sub", false, "set [App readme.txt [Sub File ]Sub "},
      {"set", false, "set "},
      {"/set", false, "set [App readme.txt [Sub File ]Sub ]App /set "},
  };
  for (const Case& c : cases) {
    RecordingVisitor visitor(c.stopAt);
    EXPECT_EQ(fs->Accept(&visitor), c.result) << c.stopAt;
    EXPECT_EQ(visitor.log, c.log);
  }
  // A null visitor makes Accept fail both on the fileset and on a single entry.
  EXPECT_FALSE(fs->Accept(nullptr));
  EXPECT_FALSE(fs->root()->Accept(nullptr));

  // With no root, only EnterFileSet and LeaveFileSet are called, and the result is true.
  SFileSet empty;  // no root: enter and leave only
  RecordingVisitor visitor;
  EXPECT_TRUE(empty.Accept(&visitor));
  EXPECT_EQ(visitor.log, "set /set ");
}

TEST(PackFolderTest, AddNewerFileKeepsTheNewerByDate) {
  struct Case {
    SDateTime existing;  // 0: no such child
    SDateTime added;
    bool result;
    SDateTime kept;
    // `datapos` marks which object survived: 1 for the file already present, 2 for the added one.
    int32_t datapos;  // 1: the present file, 2: the added one
  } cases[] = {
      {200, 100, true, 200, 1},  // older: ignored
      {100, 200, true, 200, 2},  // newer: replaces
      {150, 150, true, 150, 1},  // same date: the present one stays
      {0, 300, true, 300, 2},    // missing: inserted
  };
  for (const Case& c : cases) {
    SPackFolder folder;
    if (c.existing != 0) {
      SPackFile* old = Add(&folder, File("b.txt", c.existing));
      old->datapos = 1;
    }
    // The added name is in capitals, so replacement matches names ignoring case. The `datalen` of
    // 9 belongs only to the added copy.
    auto added = File("B.TXT", c.added);
    added->datapos = 2;
    added->datalen = 9;
    EXPECT_EQ(folder.AddNewerFile(*added), c.result);
    auto* kept = static_cast<SPackFile*>(folder.FindChild("b.txt"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->mdate, c.kept);
    EXPECT_EQ(kept->datapos, c.datapos);
    // Whether the file is ignored, replaced or inserted, the folder ends with exactly one child of
    // that name.
    EXPECT_EQ(folder.ChildCount(), 1);
  }

  // Even a much newer date (999) does not let a file replace a folder; AddNewerFile answers false
  // and the folder stays.
  SPackFolder folder;  // a folder of that name is never replaced
  Add(&folder, Folder("b.txt"));
  EXPECT_FALSE(folder.AddNewerFile(*File("b.txt", 999)));
  EXPECT_TRUE(folder.FindChild("b.txt")->IsFolder());
}

// Root names "App" and "app" match ignoring case, so the source is merged into the existing tree
// rather than replacing it.
TEST(FileSetTest, MergeAddsMissingEntriesAndNewerFiles) {
  // target: App/{a/b.txt@200, keep.txt}; source: App/{a/b.txt@100, a/new.txt, c/d.txt}
  SFileSet target;
  auto app = Folder("App");
  app->wl = 7;
  SPackFolder* a = Add(app.get(), Folder("a"));
  a->hidden = 1;
  Add(a, File("b.txt", 200))->datapos = 11;
  Add(app.get(), File("keep.txt"));
  target.SetRoot(std::move(app));
  target.code = "t";
  target.uninstall = 0;

  SFileSet source;
  auto srcApp = Folder("app");
  srcApp->wl = 99;
  SPackFolder* srcA = Add(srcApp.get(), Folder("A"));
  Add(srcA, File("b.txt", 100))->datapos = 22;
  Add(srcA, File("new.txt", 5));
  SPackFolder* srcC = Add(srcApp.get(), Folder("c"));
  srcC->locked = 1;
  Add(srcC, File("d.txt"));
  source.SetRoot(std::move(srcApp));
  source.code = "s";
  source.name = "Source";
  source.version = 0x02000000;
  source.uninstall = 1;

  // `copyIdentity` copies code, name and version onto the target; `uninstall` is left alone.
  target.Merge(source, /*copyIdentity=*/true);
  EXPECT_EQ(target.code, "s");
  EXPECT_EQ(target.name, "Source");
  EXPECT_EQ(target.version, 0x02000000u);
  EXPECT_EQ(target.uninstall, 0);  // not part of the identity copied

  auto* root = static_cast<SPackFolder*>(target.root());
  EXPECT_EQ(root->name, "App");  // existing folders keep their attributes
  // The target keeps wl 7 rather than the source's 99, and folder a keeps hidden 1, because
  // existing folders are not overwritten.
  EXPECT_EQ(root->wl, 7);
  EXPECT_EQ(root->FindChild("a")->hidden, 1);
  // The source copy of b.txt dated 100 is older than the target's 200, so the target's file stays
  // with datapos 11.
  EXPECT_EQ(static_cast<SPackFile*>(target.FindByPath({"App", "a", "b.txt"}))->datapos, 11);
  EXPECT_NE(target.FindByPath({"App", "a", "new.txt"}), nullptr);
  EXPECT_NE(target.FindByPath({"App", "keep.txt"}), nullptr);
  SPackEntry* c = target.FindByPath({"App", "c"});
  ASSERT_NE(c, nullptr);  // new folders come with their own attributes
  EXPECT_EQ(c->locked, 1);
  EXPECT_NE(target.FindByPath({"App", "c", "d.txt"}), nullptr);
  // Seven entries: App, a, b.txt, new.txt, keep.txt, c and d.txt.
  EXPECT_EQ(target.CountEntries(), 7);

  // The other way round the newer file replaces the older, position and all.
  SFileSet newer;
  auto newerApp = Folder("App");
  SPackFolder* newerA = Add(newerApp.get(), Folder("a"));
  SPackFile* b = Add(newerA, File("b.txt", 300));
  b->datapos = 33;
  b->cdatalen = 4;
  b->datalen = 5;
  newer.SetRoot(std::move(newerApp));
  // Without identity copying, the code "s" from the first merge stays.
  target.Merge(newer, false);
  EXPECT_EQ(target.code, "s");
  auto* merged = static_cast<SPackFile*>(target.FindByPath({"App", "a", "b.txt"}));
  // The date 300 beats 200, so the whole file record is replaced: date, position and both lengths.
  EXPECT_EQ(merged->mdate, 300u);
  EXPECT_EQ(merged->datapos, 33);
  EXPECT_EQ(merged->cdatalen, 4);
  EXPECT_EQ(merged->datalen, 5);
}

TEST(FileSetTest, MergeOfAnotherRootReplacesTheTree) {
  auto target = SampleFileSet();
  SFileSet source;
  auto other = Folder("Other");
  Add(other.get(), File("x"));
  source.SetRoot(std::move(other));
  // When the root names differ, the target's tree is replaced; the result holds Other and x, two
  // entries.
  target->Merge(source, false);
  EXPECT_EQ(target->root()->name, "Other");
  EXPECT_EQ(target->CountEntries(), 2);

  // Into an empty fileset the source is copied, not moved.
  SFileSet empty;
  empty.Merge(source, false);
  EXPECT_EQ(empty.CountEntries(), 2);
  // Distinct root pointers show that the empty target received a copy and the source still holds
  // its own tree.
  EXPECT_NE(empty.root(), source.root());
}

TEST(FileSetTest, MergeOfAFileRootAddsNothing) {
  auto target = SampleFileSet();
  SFileSet single;
  single.SetRoot(File("extra.txt"));
  target->Merge(single, false);
  // A source whose root is a file adds nothing, and the count stays at the sample's four.
  EXPECT_EQ(target->CountEntries(), 4);

  // A source folder where the target holds a file of that name stops the
  // merge there.
  SFileSet source;
  auto app = Folder("App");
  SPackFolder* clash = Add(app.get(), Folder("readme.txt"));
  Add(clash, File("inner"));
  Add(app.get(), File("zzz"));
  source.SetRoot(std::move(app));
  target->Merge(source, false);
  EXPECT_FALSE(target->FindByPath({"App", "readme.txt"})->IsFolder());
  // zzz sorts after readme.txt in the source App, so its absence shows that nothing after the
  // clash was merged.
  EXPECT_EQ(target->FindByPath({"App", "zzz"}), nullptr);
}

TEST(FileSetTest, CopyRootAttributesCopiesTheRootFolderOnly) {
  auto target = SampleFileSet();
  SFileSet source;
  auto root = Folder("Uninstall");
  root->win.op = kOpGreaterEqual;
  root->win.version = 0x0500;
  root->mac.enabled = 0;
  root->locked = 1;
  root->hidden = 1;
  root->cdate = 10;
  root->mdate = 20;
  root->destination = kDestSandbox;
  root->permissions = 0755;
  root->wl = 1;
  root->wt = 2;
  root->wr = 3;
  root->wb = 4;
  root->flags = 5;
  root->locx = 6;
  root->locy = 7;
  root->view = 8;
  Add(root.get(), File("ignored"));
  source.SetRoot(std::move(root));

  // The name is copied along with every other field; the children are not.
  target->CopyRootAttributes(source);
  // The root lines (every own field) agree.
  auto rootLine = [](const SFileSet& fs) {
    // The root's line is the text between the first and second newline of Describe's output; the
    // first line is skipped.
    std::string all = packtest::Describe(fs);
    size_t begin = all.find('\n') + 1;
    return all.substr(begin, all.find('\n', begin) - begin);
  };
  EXPECT_EQ(rootLine(*target), rootLine(source));
  auto* copied = static_cast<SPackFolder*>(target->root());
  EXPECT_EQ(copied->name, "Uninstall");
  EXPECT_EQ(copied->view, 8);
  EXPECT_EQ(copied->win.version, 0x0500);
  EXPECT_EQ(copied->permissions, 0755);
  // Still the two sample children, readme.txt and Sub; the source's child "ignored" does not come
  // across.
  EXPECT_EQ(copied->ChildCount(), 2);  // children untouched
  EXPECT_EQ(copied->FindChild("ignored"), nullptr);

  // With a file root nothing is copied, so the name stays "f".
  SFileSet single;  // with a file root nothing is copied
  single.SetRoot(File("f"));
  single.CopyRootAttributes(source);
  EXPECT_EQ(single.root()->name, "f");
}

TEST(FileSetTest, SetClearAndRenameRoot) {
  auto fs = SampleFileSet();
  fs->RenameRoot("Renamed");
  EXPECT_EQ(fs->root()->name, "Renamed");
  // SetRoot replaces the whole tree, so one file counts one entry.
  fs->SetRoot(File("one"));
  EXPECT_EQ(fs->CountEntries(), 1);
  fs->ClearRoot();
  EXPECT_EQ(fs->root(), nullptr);
  // Called on a fileset with no root; nothing is checked after it.
  fs->RenameRoot("nothing to rename");
}

// Each row gives the condition's enabled flag, operator and version, and the system version being
// tested. The operator compares the system with the condition's version: for kOpLess, a system of
// 0x0400 is below 0x0500, so it applies. kOpNone applies whatever the versions. Operator 7 lies
// past the codes 0 to 6 that the tables use, and it answers false.
TEST(PackEntryTest, AppliesToThisWindows) {
  struct Case {
    uint8_t enabled;
    uint32_t op;
    uint16_t version;
    uint16_t system;
    bool applies;
  } cases[] = {
      {0, kOpNone, 0, 0x0500, false},  // Windows not enabled
      {1, kOpNone, 0x0500, 0x0400, true},
      {1, kOpLess, 0x0500, 0x0400, true},         {1, kOpLess, 0x0500, 0x0500, false},
      {1, kOpLessEqual, 0x0500, 0x0500, true},    {1, kOpLessEqual, 0x0500, 0x0501, false},
      {1, kOpEqual, 0x0500, 0x0500, true},        {1, kOpEqual, 0x0500, 0x0501, false},
      {1, kOpNotEqual, 0x0500, 0x0501, true},     {1, kOpNotEqual, 0x0500, 0x0500, false},
      {1, kOpGreaterEqual, 0x0500, 0x0500, true}, {1, kOpGreaterEqual, 0x0500, 0x0A00, true},
      {1, kOpGreaterEqual, 0x0500, 0x0400, false},
      {1, kOpGreater, 0x0500, 0x0501, true},      {1, kOpGreater, 0x0500, 0x0500, false},
      {1, 7, 0x0500, 0x0500, false},              // unknown operator (damaged archive)
  };
  for (const Case& c : cases) {
    SPackFile file;
    file.win.enabled = c.enabled;
    file.win.op = c.op;
    file.win.version = c.version;
    file.mac.enabled = 0;  // the Macintosh condition is never evaluated
    // Each row is identified by operator, version and system version in the failure message.
    EXPECT_EQ(file.AppliesToThisWindows(c.system), c.applies)
        << "op " << c.op << " version " << c.version << " system " << c.system;
  }
}

// Refused: empty names, "." and "..", separators, a colon, control bytes, an embedded NUL (built
// with an explicit length), a trailing dot or blank, and device stems. COM and LPT count as device
// stems only with a single following digit, so COM0 and COM10 are ordinary names. "a. b" is
// allowed because only the final character is checked for a dot or blank.
TEST(PackEntryTest, SafeEntryNames) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"readme.txt", true}, {"a b", true},       {"\xE9t\xE9", true}, {".profile", true},
      {"", false},          {".", false},        {"..", false},     {"a/b", false},
      {"a\\b", false},      {"c:", false},       {"a\tb", false},   {std::string("a\0b", 3), false},
      {"\x1F", false},
      // Windows drops a trailing dot or blank: "a." and "a " would open "a".
      {"...", false},       {"a.", false},       {"a ", false},     {"a.txt.", false},
      {"a. b", true},       {" a", true},
      // Device names, in any case, with or without an extension.
      {"CON", false},       {"con", false},      {"Prn", false},    {"aux", false},
      {"NUL", false},       {"nul.txt", false},  {"CON.tar.gz", false}, {"con .txt", false},
      {"COM1", false},      {"com9.log", false}, {"LPT1", false},   {"lpt9", false},
      {"COM\xB9", false},   {"lpt\xB2.x", false},
      // Names that only start or end like one are files like any other.
      {"CONSOLE", true},    {"icon", true},      {"nul_", true},    {"COM0", true},
      {"COM10", true},      {"LPT", true},       {"com1x.txt", true}, {"x.con", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeEntryName(SString::FromView(c.name)), c.safe)
        << c.name;
  }
}

}  // namespace
