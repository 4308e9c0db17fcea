// The file remover after a real installation: unchanged files and emptied
// folders go; changed, shared, system and user-locked files stay; shortcuts
// go, and the maker's Start Menu folder with the last one.
#include "install/file_remover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/com_session.h"
#include "framework/file_spec.h"
#include "install/file_installer.h"
#include "install/install_test_support_for_test.h"
#include "install/shortcuts.h"
#include "tests/test_util.h"

namespace {

using install_test::ProductFile;
using install_test::Snapshot;

class FileRemoverTest : public testing::Test {
 protected:
  // Shortcuts are written through COM on Windows.
  static void SetUpTestSuite() { StartComSession(); }
  static void TearDownTestSuite() { EndComSession(); }

  void SetUp() override {
    // Every test file gets this one date, so the dates on disk match the entries until a test
    // changes them on purpose.
    m_when = install_test::RecentDate();
    m_location = m_dir.MakeDir("location");
  }
  // Removing the Start Menu folder here means a shortcut one test leaves behind, such as the copy
  // named Other, cannot keep the folder in place for the next test.
  void TearDown() override {
    // The Start Menu folder lives in the shared hermetic home.
    SStartMenuFolder menu;
    if (menu.Get()) {
      SFileSpec folder = menu.folder();
      folder.Delete(true);
    }
  }

  // Installs `files` under App and keeps the fileset for the remover.
  void InstallProduct(const std::vector<ProductFile>& files) {
    // The fileset filled here is the same one each test later walks with the remover, so the
    // remover sees exactly the entries that were installed.
    install_test::BuildProduct(m_dir.Join("demo.pka"), "App", files, &m_set);
    SFileInstaller installer(SFileSpec(m_location.c_str()));
    m_set.Accept(&installer);
    ASSERT_TRUE(installer.OpenArchive(m_dir.Join("demo.pka").c_str()));
    ASSERT_TRUE(installer.UnpackAll(nullptr) && installer.CommitAll(nullptr))
        << installer.result().error().c_str();
    installer.FinishAll();
    // Default shortcuts are named after "Demo Product", which the shortcut tests look up through
    // ShortcutNameFor and pass to SetProductName.
    ASSERT_TRUE(installer.CreateLinks("Demo Product")) << installer.result().error().c_str();
  }

  std::string Installed(const std::string& rel) const { return m_location + "/App/" + rel; }

  SDateTime m_when = 0;
  testutil::ScratchDir m_dir;
  std::string m_location;
  SFileSet m_set;
};

// The nested folders er, deep and bin must be emptied before their parents, and App itself last,
// for nothing at all to remain under the location.
TEST_F(FileRemoverTest, UnchangedFilesAndEmptiedFoldersGoInnermostFirst) {
  InstallProduct({{"readme.txt", "r", m_when},
                  {"bin/tool.exe", "t", m_when},
                  {"bin/deep/er/x.dat", "x", m_when}});
  SFileRemover remover(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(m_set.Accept(&remover)) << remover.result().error().c_str();
  EXPECT_EQ(remover.RemovedCount(), 3);
  EXPECT_TRUE(Snapshot(m_location).empty());
}

// Of the five entries, edited.txt and resized.txt count as changed (hence KeptCount 2), so bin
// stays, while other/ empties and goes.
TEST_F(FileRemoverTest, ChangedFilesStayWithTheirFolders) {
  InstallProduct({{"readme.txt", "r", m_when},
                  {"bin/edited.txt", "original", m_when},
                  {"bin/resized.txt", "original", m_when},
                  {"bin/same.txt", "s", m_when},
                  {"other/gone.txt", "g", m_when}});
  // Edited later (more than two seconds), and rewritten with another size
  // at the installed time.
  ASSERT_TRUE(SFileSpec(Installed("bin/edited.txt").c_str()).SetModificationDate(m_when + 60));
  // Rewriting the file moves its modification time, so it is set back to the installed date; only
  // the size then differs, 13 bytes against 8.
  m_dir.WriteFile("location/App/bin/resized.txt", "a longer text");
  ASSERT_TRUE(SFileSpec(Installed("bin/resized.txt").c_str()).SetModificationDate(m_when));
  // A file the list does not know keeps its folder too.
  m_dir.WriteFile("location/App/readme-user.txt", "mine");
  SFileRemover remover(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(m_set.Accept(&remover)) << remover.result().error().c_str();
  EXPECT_EQ(remover.KeptCount(), 2);
  EXPECT_TRUE(testutil::FileExists(Installed("bin/edited.txt")));
  EXPECT_TRUE(testutil::FileExists(Installed("bin/resized.txt")));
  EXPECT_FALSE(testutil::FileExists(Installed("bin/same.txt")));
  EXPECT_FALSE(testutil::FileExists(Installed("readme.txt")));
  EXPECT_FALSE(testutil::FileExists(Installed("other")));
  // The unlisted file keeps App from being removed even though every listed file in it is gone.
  EXPECT_TRUE(testutil::FileExists(Installed("readme-user.txt")));
}

// The list marks locked.txt as locked, so its read-only state is the installed one; plain.txt is
// made read-only afterwards, which the remover reports as a failure.
TEST_F(FileRemoverTest, ReadOnlyFilesGoOnlyWhenTheListLockedThem) {
  ProductFile locked{"locked.txt", "l", m_when};
  locked.locked = 1;
  InstallProduct({locked, {"plain.txt", "p", m_when}});
  ASSERT_TRUE(SFileSpec(Installed("locked.txt").c_str()).IsLocked());
  {
    SFileRemover remover(SFileSpec(m_location.c_str()));
    // The inner scope ends this remover before the product is installed a second time into the
    // same location.
    EXPECT_TRUE(m_set.Accept(&remover)) << remover.result().error().c_str();
    EXPECT_FALSE(testutil::FileExists(Installed("locked.txt")));
  }
  // Installed again, and the user made the plain file read-only.
  InstallProduct({locked, {"plain.txt", "p", m_when}});
  SFileSpec plain(Installed("plain.txt").c_str());
  ASSERT_TRUE(plain.Lock());
  SFileRemover remover(SFileSpec(m_location.c_str()));
  // The walk stops on the failed delete, and the message names the file by its name alone, not its
  // full path.
  EXPECT_FALSE(m_set.Accept(&remover));
  EXPECT_EQ(std::string(remover.result().error().c_str()), "Failed to delete file \"plain.txt\".");
  EXPECT_TRUE(testutil::FileExists(Installed("plain.txt")));
  // Unlocking afterwards stops the file from being left read-only inside the scratch folder.
  plain.Unlock();
}

// The system-folder file lies outside the location, so this test removes it itself at the end.
TEST_F(FileRemoverTest, SystemAndSharedFilesAreNeverRemoved) {
  ProductFile system{"orva-test-shared.dll", "s", m_when};
  system.destination = kDestSystem;
  InstallProduct({system, {"bin/common.dll", "c", m_when}, {"own.txt", "o", m_when}});
  SFileSpec systemFile;
  ASSERT_TRUE(systemFile.GetSpecialFolder(SFileSpec::kSystemFolder));
  ASSERT_TRUE(systemFile.Child("orva-test-shared.dll") && systemFile.Exists());
  // The key differs from "/App/bin/common.dll" only in case, so it matches only because
  // SPathKeySet compares without case.
  SPathKeySet shared = {"/app/BIN/common.dll"};  // path keys compare without case
  SFileRemover remover(SFileSpec(m_location.c_str()));
  remover.SetSharedFiles(&shared);
  ASSERT_TRUE(m_set.Accept(&remover)) << remover.result().error().c_str();
  EXPECT_TRUE(systemFile.Refresh() && systemFile.Exists());
  EXPECT_TRUE(testutil::FileExists(Installed("bin/common.dll")));
  // bin stays because it still holds the shared file, but own.txt, used by no one else, goes.
  EXPECT_FALSE(testutil::FileExists(Installed("own.txt")));
  systemFile.Delete(false);
}

// One shortcut has an explicit name and one is named after the product; the folder goes only once
// both shortcuts have been removed.
TEST_F(FileRemoverTest, TheLastShortcutTakesTheMakersFolderWithIt) {
  ProductFile first{"first.exe", "1", m_when};
  first.linkKind = kLinkExplicit;
  first.linkTarget = "First Tool";
  ProductFile second{"second.exe", "2", m_when};
  second.linkKind = kLinkDefault;
  InstallProduct({first, second});
  SStartMenuFolder menu;
  ASSERT_TRUE(menu.Get());
  // The folder path ends with a separator, since shortcut names are appended to it directly.
  const std::string folder = menu.folder().GetPath().c_str();
  ASSERT_TRUE(testutil::FileExists(folder + ShortcutNameFor("First Tool").c_str()));
  ASSERT_TRUE(testutil::FileExists(folder + ShortcutNameFor("Demo Product").c_str()));

  SFileRemover remover(SFileSpec(m_location.c_str()));
  remover.SetProductName("Demo Product");
  ASSERT_TRUE(m_set.Accept(&remover)) << remover.result().error().c_str();
  EXPECT_FALSE(testutil::FileExists(folder));
}

TEST_F(FileRemoverTest, AMakersFolderWithOtherShortcutsStays) {
  ProductFile tool{"tool.exe", "t", m_when};
  tool.linkKind = kLinkDefault;
  InstallProduct({tool});
  SStartMenuFolder menu;
  ASSERT_TRUE(menu.Get());
  // The extra shortcut is a copy of the product's own, under another name, so it is a real
  // shortcut that the remover does not record.
  const std::string other = std::string(menu.folder().GetPath().c_str()) + "Other" + kShortcutExtension;
  testutil::ScratchDir unused;
  std::filesystem::copy_file(std::string(menu.folder().GetPath().c_str()) +
                                 ShortcutNameFor("Demo Product").c_str(),
                             other);
  SFileRemover remover(SFileSpec(m_location.c_str()));
  remover.SetProductName("Demo Product");
  ASSERT_TRUE(m_set.Accept(&remover));
  EXPECT_TRUE(testutil::FileExists(other));
}

// The constructor alone sets the failure, before any walk takes place.
TEST_F(FileRemoverTest, AnInvalidLocationFailsAtOnce) {
  SFileRemover remover(SFileSpec(m_dir.Join("missing/folder").c_str()));
  EXPECT_FALSE(remover.result().ok());
  EXPECT_EQ(std::string(remover.result().error().c_str()), "The destination folder is invalid.");
}

}  // namespace
