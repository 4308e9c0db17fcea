// Start Menu folder lookup in its registry order, and the shortcut pass.
#include "install/shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/com_session.h"
#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/system_registry.h"
#include "install/file_installer.h"
#include "install/install_test_support_for_test.h"
#include "string_ids.h"
#include "tests/test_util.h"

namespace {

// These are the same key paths as the lookup table in shortcuts.cpp, so the tests touch exactly
// the values it reads.
constexpr const char* kUserShell =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* kShell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct Setting {
  SRegistryRoot root;
  const char* key;
  const char* value;
};

// The rows are kept in the lookup's order, so an index is a priority: index 0 beats every other
// row and index 7 loses to all of them.
const Setting kAllSettings[] = {
    {SRegistryRoot::kCurrentUser, kUserShell, "Common Programs"},
    {SRegistryRoot::kLocalMachine, kUserShell, "Common Programs"},
    {SRegistryRoot::kCurrentUser, kShell, "Common Programs"},
    {SRegistryRoot::kLocalMachine, kShell, "Common Programs"},
    {SRegistryRoot::kCurrentUser, kUserShell, "Programs"},
    {SRegistryRoot::kLocalMachine, kUserShell, "Programs"},
    {SRegistryRoot::kCurrentUser, kShell, "Programs"},
    {SRegistryRoot::kLocalMachine, kShell, "Programs"},
};

// Saves the eight settings and puts them back afterwards.
class ProgramsSettings {
 public:
  // Every setting is recorded and then deleted, so each test starts with none of the eight set and
  // only its own Set calls count.
  ProgramsSettings() {
    for (int i = 0; i < 8; ++i) {
      m_had[i] = SSystemRegistry::ReadString(kAllSettings[i].root, kAllSettings[i].key,
                                             kAllSettings[i].value, &m_saved[i]);
      SSystemRegistry::DeleteValue(kAllSettings[i].root, kAllSettings[i].key, kAllSettings[i].value);
    }
  }
  // Deleting first removes values the test wrote; only the values that existed beforehand are then
  // written back.
  ~ProgramsSettings() {
    for (int i = 0; i < 8; ++i) {
      SSystemRegistry::DeleteValue(kAllSettings[i].root, kAllSettings[i].key, kAllSettings[i].value);
      if (m_had[i]) {
        SSystemRegistry::WriteString(kAllSettings[i].root, kAllSettings[i].key,
                                     kAllSettings[i].value, m_saved[i]);
      }
    }
  }
  // An ASSERT inside a void helper ends only this call; the calling test carries on unless it
  // checks for fatal failures.
  void Set(int i, const std::string& path) {
    ASSERT_TRUE(SSystemRegistry::WriteString(kAllSettings[i].root, kAllSettings[i].key,
                                             kAllSettings[i].value, path.c_str()));
  }

 private:
  // Records which settings existed before construction, indexed like kAllSettings.
  bool m_had[8] = {};
  SString m_saved[8];
};

TEST(StartMenuFolderTest, TheFirstReadableSettingInOrderWins) {
  // For each setting: it alone is set, plus every later one; it must win.
  for (int first = 0; first < 8; ++first) {
    SCOPED_TRACE(first);
    ProgramsSettings settings;
    testutil::ScratchDir dir;
    // Rows before first stay unset and every later row is set. For first = 3, rows 3 to 7 are set
    // and programs3 must win.
    for (int i = first; i < 8; ++i) settings.Set(i, dir.Join("programs" + std::to_string(i)));
    SString path;
    ASSERT_TRUE(ReadProgramsFolderSetting(&path));
    EXPECT_EQ(std::string(path.c_str()), dir.Join("programs" + std::to_string(first)));
    SStartMenuFolder menu;
    // Get creates both levels under the scratch folder, so the expected path ends in the maker's
    // folder followed by a separator.
    ASSERT_TRUE(menu.Get());
    // Created on the way: the list folder and the maker's folder in it.
    EXPECT_EQ(std::string(menu.folder().GetPath().c_str()),
              dir.Join("programs" + std::to_string(first) + "/Varnholt") + kPathSeparator);
  }
}

// Row 1, the machine's User Shell Folders Common Programs value, is set alone; the folder must
// still be found and created.
TEST(StartMenuFolderTest, OnlyTheMachinesCommonProgramsSet) {
  ProgramsSettings settings;
  testutil::ScratchDir dir;
  settings.Set(1, dir.Join("Start Menu Programs"));
  SStartMenuFolder menu;
  ASSERT_TRUE(menu.Get());
  EXPECT_TRUE(testutil::FileExists(dir.Join("Start Menu Programs/Varnholt")));
}

TEST(StartMenuFolderTest, AnInstallationForThisUserUsesOnlyTheUsersOwnList) {
  // The scope applies to the whole process, so it is reset at the end for the tests that follow.
  SetInstallScope(SInstallScope::kThisUser);
  // Settings set (by index into kAllSettings) and the one that must win;
  // -1: none of them may be used.
  const struct {
    std::vector<int> set;
    int winner;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7}, 4},
      {{0, 1, 2, 3, 6, 7}, 6},
      {{0, 1, 2, 3, 5, 7}, -1},
  };
  // With all rows set, row 4 wins. Without rows 4 and 5, the next user Programs row, 6, wins. With
  // neither 4 nor 6 set, the common and machine rows are ignored and the read fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.winner);
    ProgramsSettings settings;
    testutil::ScratchDir dir;
    for (int i : c.set) settings.Set(i, dir.Join("programs" + std::to_string(i)));
    SString path;
    // The read succeeds exactly when a winner is expected.
    EXPECT_EQ(ReadProgramsFolderSetting(&path), c.winner >= 0);
    if (c.winner >= 0) {
      EXPECT_EQ(std::string(path.c_str()), dir.Join("programs" + std::to_string(c.winner)));
    }
  }
  ResetInstallScope();
}

// Names come from pack list text, so separators and dots must not yield a path outside the maker's
// folder; .. collapses to _.
TEST(ShortcutNameTest, TextsFromTheListCannotLeaveTheFolder) {
  const std::string ext = kShortcutExtension;
  EXPECT_EQ(std::string(ShortcutNameFor("Demo 2.0").c_str()), "Demo 2.0" + ext);
  EXPECT_EQ(std::string(ShortcutNameFor("../../evil").c_str()), ".._.._evil" + ext);
  EXPECT_EQ(std::string(ShortcutNameFor("a\\b:c").c_str()), "a_b_c" + ext);
  EXPECT_EQ(std::string(ShortcutNameFor("..").c_str()), "_" + ext);
  EXPECT_EQ(std::string(ShortcutFileName("tool.exe").c_str()), "tool" + ext);
}

// The fixture installs a built product into a scratch location and points the Start Menu at a
// scratch programs folder; COM is started once for the whole suite.
class CreateLinksTest : public testing::Test {
 protected:
  // Shortcuts are written through COM on Windows.
  static void SetUpTestSuite() { StartComSession(); }
  static void TearDownTestSuite() { EndComSession(); }

  void SetUp() override {
    m_when = install_test::RecentDate();
    m_location = m_dir.MakeDir("location");
    // Only row 0 is set, so every shortcut lands under the scratch programs folder.
    m_settings.Set(0, m_dir.Join("programs"));
  }

  // Builds the archive, runs the full unpack, commit and finish sequence, and returns the
  // installer holding its pending link requests.
  SFileInstaller* Install(const std::vector<install_test::ProductFile>& files) {
    install_test::BuildProduct(m_dir.Join("demo.pka"), "App", files, &m_set);
    m_installer = std::make_unique<SFileInstaller>(SFileSpec(m_location.c_str()));
    m_set.Accept(m_installer.get());
    EXPECT_TRUE(m_installer->OpenArchive(m_dir.Join("demo.pka").c_str()));
    EXPECT_TRUE(m_installer->UnpackAll(nullptr) && m_installer->CommitAll(nullptr));
    m_installer->FinishAll();
    return m_installer.get();
  }
  // Gives the expected shortcut path in the maker's folder for a link name.
  std::string Link(const std::string& name) const {
    return m_dir.Join("programs/Varnholt/") + name + kShortcutExtension;
  }

  SDateTime m_when = 0;
  // Declared before m_dir, so it is destroyed after it: the scratch folder is removed before the
  // registry values are restored.
  ProgramsSettings m_settings;
  testutil::ScratchDir m_dir;
  std::string m_location;
  SFileSet m_set;
  std::unique_ptr<SFileInstaller> m_installer;
};

// The default link takes the product name. The two explicit links share one name, so one file
// results, and the test expects it to point at the later target, two.exe.
TEST_F(CreateLinksTest, NamesComeFromTheEntryOrTheProductAndTheLaterWins) {
  install_test::ProductFile plain{"tool.exe", "t", m_when};
  plain.linkKind = kLinkDefault;
  install_test::ProductFile named{"a/one.exe", "1", m_when};
  named.linkKind = kLinkExplicit;
  named.linkTarget = "Shared Name";
  install_test::ProductFile again{"b/two.exe", "2", m_when};
  again.linkKind = kLinkExplicit;
  again.linkTarget = "Shared Name";
  SFileInstaller* installer = Install({plain, named, again});
  ASSERT_EQ(installer->links().size(), 3u);
  ASSERT_TRUE(installer->CreateLinks("Demo Product")) << installer->result().error().c_str();
  // CreateLinks consumes the pending requests.
  EXPECT_TRUE(installer->links().empty());
  EXPECT_TRUE(testutil::FileExists(Link("Demo Product")));
  ASSERT_TRUE(testutil::FileExists(Link("Shared Name")));
  // The desktop entry is checked as text; no icon was requested, so no Icon line may appear.
  if (!kWindowsBuild) {
    const std::string text = testutil::ReadFile(Link("Shared Name"));
    EXPECT_NE(text.find("two.exe"), std::string::npos) << text;
    EXPECT_EQ(text.find("Icon="), std::string::npos) << text;
  }
}

// A shortcut that cannot be written does not stop the others; the result
// names the first one that failed, not a later one.
TEST_F(CreateLinksTest, EveryShortcutIsTriedAndTheFirstFailureIsReported) {
  // Each blocked name gets a folder at its shortcut path, so opening that path for writing fails.
  const std::vector<std::string> blocked = {"First Blocked", "Second Blocked"};
  std::vector<install_test::ProductFile> files;
  for (const char* name : {"First Blocked", "Works", "Second Blocked"}) {
    // Each file is named by the first letter of its link text plus .exe, for example F.exe.
    install_test::ProductFile file{std::string(name, 1) + ".exe", name, m_when};
    file.linkKind = kLinkExplicit;
    file.linkTarget = name;
    files.push_back(file);
  }
  // A folder where the shortcut file would go: it cannot be written.
  for (const std::string& name : blocked) {
    m_dir.MakeDir("programs/Varnholt/" + name + kShortcutExtension);
  }
  SFileInstaller* installer = Install(files);
  ASSERT_EQ(installer->links().size(), 3u);
  SString firstBlockedTarget;
  // The expected error names the first blocked request in links() order, not in the file list's
  // order.
  for (const SLinkRequest& link : installer->links()) {
    const std::string text = link.nameText.c_str();
    if (firstBlockedTarget.IsEmpty() && (text == blocked[0] || text == blocked[1])) {
      firstBlockedTarget = link.target.GetName();
    }
  }
  // Failure is reported, yet the Works shortcut between the two blocked ones is still written, and
  // the result is not a cancel.
  EXPECT_FALSE(installer->CreateLinks("Demo Product"));
  EXPECT_TRUE(testutil::FileExists(Link("Works")));
  EXPECT_FALSE(installer->result().cancelled());
  EXPECT_EQ(installer->result().error(),
            SString::Substitute(SString(kStrLinkFailed), firstBlockedTarget));
}

TEST_F(CreateLinksTest, NoShortcutsWhenTheInstallationFailed) {
  install_test::ProductFile plain{"tool.exe", "t", m_when};
  plain.linkKind = kLinkDefault;
  SFileInstaller* installer = Install({plain});
  // The installer is marked failed after a successful install; CreateLinks must then refuse and
  // write no shortcut.
  installer->Fail(20508, "x");
  EXPECT_FALSE(installer->CreateLinks("Demo Product"));
  EXPECT_FALSE(testutil::FileExists(Link("Demo Product")));
}

}  // namespace
