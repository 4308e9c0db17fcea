// No data lost: every file system call that the walk, the unpacking and the
// commit make is failed in turn (the Nth call of each operation, for every
// N). Whatever fails, RollBack puts the install folder back exactly as it
// was (same bytes, same modification times, no temporary or backup file),
// and the pass reports the failure with a message; a pass that a fault did
// not stop must have installed the product whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/file_faults_for_test.h"
#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "install/file_installer.h"
#include "install/file_times.h"
#include "install/install_test_support_for_test.h"
#include "tests/test_util.h"

namespace {

using install_test::ProductFile;
using install_test::Snapshot;
using install_test::Tree;

class FileInstallerFaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_when = install_test::RecentDate();
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    install_test::BuildProduct(m_dir.Join("demo.pka"), "App",
                               {{"readme.txt", "new readme\n", m_when},
                                {"bin/tool.exe", big, m_when},
                                {"bin/keep.dat", "unchanged", m_when},
                                {"docs/sub/note.txt", std::string(3000, 'n'), m_when},
                                {"docs/sub/empty.txt", "", m_when}},
                               &m_set);
    m_location = m_dir.Join("location");
  }

  // The install folder before the pass: an older installation, one file up
  // to date (dated as the installer dates it, so that replacing it changes
  // nothing either).
  void MakeOldInstallation() {
    std::error_code ignored;
    std::filesystem::remove_all(m_location, ignored);
    Place("readme.txt", "old readme\n", m_when - 86400);
    Place("bin/tool.exe", "old tool", m_when - 86400);
    const std::string keep = m_dir.WriteFile("location/App/bin/keep.dat", "unchanged");
    ASSERT_TRUE(SetInstalledFileTimes(keep.c_str(), m_when, m_when));
  }

  void Place(const std::string& rel, const std::string& data, SDateTime mdate) {
    const std::string path = m_dir.WriteFile("location/App/" + rel, data);
    ASSERT_TRUE(SFileSpec(path.c_str()).SetModificationDate(mdate));
  }

  // Walk, unpack and commit, as the installation pass runs them.
  static bool RunPasses(SFileSet* set, SFileInstaller* installer, const std::string& archive) {
    if (!set->Accept(installer) && !installer->result().ok()) return false;
    if (!installer->OpenArchive(archive.c_str())) {
      installer->Fail(20509, "archive");
      return false;
    }
    return installer->UnpackAll(nullptr) && installer->CommitAll(nullptr);
  }

  SDateTime m_when = 0;
  testutil::ScratchDir m_dir;
  SFileSet m_set;
  std::string m_location;
};

TEST_F(FileInstallerFaultsTest, EveryFailedCallRollsBackToTheOldInstallation) {
  // What a pass without faults leaves.
  MakeOldInstallation();
  const Tree before = Snapshot(m_location);
  Tree after;
  {
    SFileInstaller installer(SFileSpec(m_location.c_str()));
    ASSERT_TRUE(RunPasses(&m_set, &installer, m_dir.Join("demo.pka")))
        << installer.result().error().c_str();
    installer.FinishAll();
    after = Snapshot(m_location);
  }
  ASSERT_NE(install_test::Diff(before, after), "");

  const SFileFaults::Operation operations[] = {
      SFileFaults::kGetInfo,      SFileFaults::kCreateFolder, SFileFaults::kCreateNewFile,
      SFileFaults::kMoveItem,     SFileFaults::kSetReadOnly,  SFileFaults::kSetHidden,
      SFileFaults::kGetDates,     SFileFaults::kSetDates,     SFileFaults::kOpenFile,
      SFileFaults::kReadFile,     SFileFaults::kWriteFile,    SFileFaults::kFlushFile,
      SFileFaults::kSeekFile,     SFileFaults::kCloseFile,    SFileFaults::kDeleteFile,
      SFileFaults::kListFolder,   SFileFaults::kReplaceWithNewFile,
  };
  int failuresSeen = 0;
  for (SFileFaults::Operation op : operations) {
    // How often the passes call `op`.
    int calls = 0;
    {
      MakeOldInstallation();
      SFileInstaller installer(SFileSpec(m_location.c_str()));
      SFileFaults faults;
      ASSERT_TRUE(RunPasses(&m_set, &installer, m_dir.Join("demo.pka")));
      calls = faults.Count(op);
      installer.RollBack();
    }
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE("operation " + std::to_string(op) + ", call " + std::to_string(n));
      MakeOldInstallation();
      SFileInstaller installer(SFileSpec(m_location.c_str()));
      bool ok = false;
      {
        SFileFaults faults;
        faults.FailNth(op, n);
        ok = RunPasses(&m_set, &installer, m_dir.Join("demo.pka"));
      }
      if (ok) {
        installer.FinishAll();
        EXPECT_EQ(install_test::Diff(after, Snapshot(m_location)), "");
        continue;
      }
      ++failuresSeen;
      EXPECT_FALSE(installer.result().error().IsEmpty());
      installer.RollBack();
      EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "")
          << installer.result().error().c_str();
    }
  }
  EXPECT_GT(failuresSeen, 50);
}

TEST_F(FileInstallerFaultsTest, AFullDiskDuringUnpackingNamesTheFileAndLosesNothing) {
  MakeOldInstallation();
  const Tree before = Snapshot(m_location);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  {
    SFileFaults faults;
    // Every write from the first on: the disk is full.
    faults.FailNth(SFileFaults::kWriteFile, 1, /*andLater=*/true);
    EXPECT_FALSE(RunPasses(&m_set, &installer, m_dir.Join("demo.pka")));
  }
  // The first file written is bin/tool.exe (folders' files come by name).
  EXPECT_EQ(std::string(installer.result().error().c_str()),
            "Failed to unpack the file \"tool.exe\".");
  installer.RollBack();
  EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
}

TEST_F(FileInstallerFaultsTest, AFailedRenameDuringCommitRestoresTheFilesAlreadyReplaced) {
  MakeOldInstallation();
  const Tree before = Snapshot(m_location);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  {
    SFileFaults faults;
    EXPECT_TRUE(m_set.Accept(&installer));
    ASSERT_TRUE(installer.OpenArchive(m_dir.Join("demo.pka").c_str()));
    ASSERT_TRUE(installer.UnpackAll(nullptr));
    // tool.exe is backed up (move 1) and replaced (move 2); the third move
    // is the next item's, after one file was already replaced.
    faults.FailNth(SFileFaults::kMoveItem, 3);
    EXPECT_FALSE(installer.CommitAll(nullptr));
  }
  EXPECT_FALSE(installer.result().error().IsEmpty());
  installer.RollBack();
  EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
}

// Date and permission calls of the table that change nothing and are
// counted.
struct SeenChanges {
  static inline int dates = 0;
  static inline int milliseconds = -1;
  static inline int permissionCalls = 0;
  static inline uint16_t mode = 0;
  static bool SetDates(const char*, const SDateTime*, SDateTime, int ms) {
    ++dates;
    milliseconds = ms;
    return true;
  }
  static bool SetPermissions(const char*, uint16_t bits) {
    ++permissionCalls;
    mode = bits;
    return true;
  }
};

// The file system call table is the only way the installer changes a file:
// with its date and permission calls doing nothing, an installed file keeps
// the date and the bits it was made with. Each is set in one call, the
// date with the installer's milliseconds.
TEST_F(FileInstallerFaultsTest, DatesAndPermissionsAreSetOnlyThroughTheCallTable) {
  const SDateTime old = m_when - 30 * 86400;
  ProductFile program("program", "#!/bin/sh\n", old);
  program.permissions = 0700;
  SFileSet set;
  install_test::BuildProduct(m_dir.Join("bits.pka"), "App", {program}, &set);
  m_dir.MakeDir("location");
  const file_system::Calls saved = file_system::SystemCalls();
  file_system::SystemCalls().setDates = &SeenChanges::SetDates;
  file_system::SystemCalls().setPermissions = &SeenChanges::SetPermissions;
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  const bool ok = RunPasses(&set, &installer, m_dir.Join("bits.pka"));
  file_system::SystemCalls() = saved;
  ASSERT_TRUE(ok) << installer.result().error().c_str();
  installer.FinishAll();
  EXPECT_EQ(SeenChanges::dates, 1);
  EXPECT_EQ(SeenChanges::milliseconds, kInstalledMilliseconds);
  EXPECT_EQ(SeenChanges::permissionCalls, 1);
  EXPECT_EQ(SeenChanges::mode, 0700);
  const std::string path = m_location + "/App/program";
  EXPECT_NE(SFileSpec(path.c_str()).GetModificationDate(), old);
  if (!kWindowsBuild) {
    // Made as any new file is, never with the entry's bits.
    const auto perms = std::filesystem::status(path).permissions();
    EXPECT_NE(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  }
}

}  // namespace
