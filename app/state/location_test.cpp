// The install location: where it is proposed from, the sentence in its folder
// and drive forms, and the writable probe.
#include "app/state/location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "framework/system_registry.h"
#include "registry/installed_registry.h"
#include "tests/test_util.h"

namespace {

// The key under the local machine root whose "ProgramFilesDir" value the fixture saves, overrides
// and restores.
constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

// Sets the program files value for the length of a test and puts back what
// was there.
class SProgramFilesValue {
 public:
  // The constructor notes whether the value existed and what it held, so the destructor knows
  // whether to write it back or delete it.
  SProgramFilesValue() {
    m_had = SSystemRegistry::ReadString(SRegistryRoot::kLocalMachine, kCurrentVersion,
                                        "ProgramFilesDir", &m_before);
  }
  // A value that was absent before is deleted, not written back empty, so each test leaves the
  // machine as it found it.
  ~SProgramFilesValue() {
    if (m_had) {
      SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, kCurrentVersion, "ProgramFilesDir",
                                   m_before);
    } else {
      SSystemRegistry::DeleteValue(SRegistryRoot::kLocalMachine, kCurrentVersion,
                                   "ProgramFilesDir");
    }
  }
  // An empty string is still written as a value; the "no program files value" case writes one and
  // expects the fallback to the system drive.
  bool Set(const std::string& value) {
    return SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, kCurrentVersion,
                                        "ProgramFilesDir", value.c_str());
  }

 private:
  // Stays false unless the constructor's read succeeded; m_before counts only when this is true.
  bool m_had = false;
  SString m_before;
};

class LocationTest : public testing::Test {
 protected:
  // The installed-product registry is kept in a file inside the scratch folder, so records written
  // here stay apart from any real one.
  void SetUp() override { SetRegistryPathForTesting(m_dir.Join("inet_registry").c_str()); }
  void TearDown() override { SetRegistryPathForTesting(SString()); }

  // Fails the test when nothing is proposed or the proposal is unusable, and returns the path text
  // so cases compare with EXPECT_EQ.
  SString Proposed() {
    SFileSpec location;
    EXPECT_TRUE(ProposeInstallLocation(m_state, &location));
    EXPECT_TRUE(IsUsableFolder(location));
    return location.GetPath();
  }
  // The root goes through SFileSpec so its text is spelled the way GetPath spells the proposal.
  static SString SystemDriveRoot() {
    SFileSpec system;
    EXPECT_TRUE(system.GetSpecialFolder(SFileSpec::kSystemFolder));
    return SFileSpec(system.DriveRoot()).GetPath();
  }

  testutil::ScratchDir m_dir;
  SRunState m_state;
  SProgramFilesValue m_programFiles;
};

// Each case sets up every source, then checks which one wins; the cases follow the fallback order
// of ProposeInstallLocation.
TEST_F(LocationTest, TheProposalComesFromTheFirstSourceThatGivesAFolder) {
  m_state.product.code = "demo";
  const SString programFiles = SFileSpec(m_dir.MakeDir("Programs").c_str()).GetPath();
  const SString installedIn = SFileSpec(m_dir.MakeDir("installed").c_str()).GetPath();
  const SString chosen = SFileSpec(m_dir.MakeDir("chosen").c_str()).GetPath();
  struct Case {
    const char* name;
    const char* current;       // the run's location so far ("": none)
    const char* recorded;      // the product's recorded folder ("": none)
    const char* programFiles;  // the registry value
    SString expected;
  } cases[] = {
      {"a usable location is kept", "chosen", "installed/Demo", "Programs", chosen},
      {"the folder holding the recorded install", "", "installed/Demo", "Programs", installedIn},
      {"a record of a folder since removed hands on", "", "gone/Demo", "Programs", programFiles},
      {"the program files folder", "", "", "Programs", programFiles},
      {"a program files folder that is missing hands on", "", "", "missing", SystemDriveRoot()},
      {"no program files value: the root of the system drive", "", "", "", SystemDriveRoot()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_state.installLocation.Clear();
    // An empty current location leaves installLocation cleared, so the first source is skipped.
    if (*c.current != '\0') m_state.installLocation.Resolve(m_dir.Join(c.current).c_str());
    ASSERT_TRUE(OpenRegistry(true));
    // Removing the record first keeps a case from seeing the record left by the case before it.
    RemoveRecord("demo");
    if (*c.recorded != '\0') {
      std::filesystem::create_directories(m_dir.Join(c.recorded));
      ASSERT_TRUE(SetInstall("demo", SFileSpec(m_dir.Join(c.recorded).c_str())));
    }
    CloseRegistry();
    // The "gone" case records gone/Demo and then removes gone, so the record's parent folder no
    // longer exists and the proposal moves on to the programs folder.
    if (std::string(c.recorded).rfind("gone", 0) == 0) {
      std::filesystem::remove_all(m_dir.Join("gone"));
    }
    // "missing" names a folder never made, so the programs folder is unusable and the system drive
    // root is expected.
    ASSERT_TRUE(m_programFiles.Set(*c.programFiles == '\0' ? "" : m_dir.Join(c.programFiles)));
    EXPECT_EQ(Proposed(), c.expected);
  }
}

TEST_F(LocationTest, TheSentenceNamesTheFolderOrTheDrive) {
  const SFileSpec folder(m_dir.MakeDir("Programs").c_str());
  const SFileSpec root(SystemDriveRoot());
  // "New" is never made; its sentence must still end the folder path with a separator.
  const SFileSpec missing(m_dir.Join("Programs/New").c_str());
  ASSERT_TRUE(missing.IsValid() && !missing.Exists());
  struct Case {
    const char* name;
    SFileSpec location;
    const char* item;
    bool isFolder;
    SString expected;
  } cases[] = {
      {"a folder", folder, "Demo", true,
       "The directory \"Demo\" will be created in the directory \"" + folder.GetPath() + "\"."},
      {"a single file", folder, "demo.exe", false,
       "The file \"demo.exe\" will be created in the file \"" + folder.GetPath() + "\"."},
      {"a folder made only at Install", missing, "Demo", true,
       "The directory \"Demo\" will be created in the directory \"" + missing.GetPath() +
           SString(&kPathSeparator, 1) + "\"."},
      {"the root of a drive", root, "Demo", true,
       "The directory \"Demo\" will be created on the drive \"" + root.GetPath() + "\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocationSentence(c.location, c.item, c.isFolder), c.expected);
  }
  EXPECT_TRUE(IsVolumeRoot(root));
  EXPECT_FALSE(IsVolumeRoot(folder));
}

// The probe file is created and deleted, so the target folder must be empty afterwards.
TEST_F(LocationTest, TheWritableProbeLeavesNothingBehind) {
  const std::string path = m_dir.MakeDir("target");
  EXPECT_TRUE(IsWritableFolder(SFileSpec(path.c_str())));
  EXPECT_TRUE(std::filesystem::is_empty(path));
  // Not a folder that can receive files.
  EXPECT_FALSE(IsWritableFolder(SFileSpec(m_dir.WriteFile("file", "x").c_str())));
  EXPECT_FALSE(IsWritableFolder(SFileSpec(m_dir.Join("missing").c_str())));
  // A default SFileSpec is not valid, so IsUsableFolder rejects it before any probe is tried.
  EXPECT_FALSE(IsWritableFolder(SFileSpec()));
}

// A chosen location is readied without being made: only the folders above
// it are, and the writable check looks at the one that will hold it.
TEST_F(LocationTest, AChosenLocationIsNotMadeBeforeInstall) {
  const std::string base = m_dir.MakeDir("base");
  struct Case {
    const char* what;
    std::string chosen;
    // The number of folders above the chosen one that must be made: for base/a/b/new these are a
    // and b, so 2.
    size_t madeAbove;
  } cases[] = {
      {"in an existing folder", base + "/new", 0},
      {"with a final separator", base + "/new/", 0},
      {"below missing folders", base + "/a/b/new", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SString> made;
    ASSERT_TRUE(PrepareChosenLocation(c.chosen.c_str(), &made));
    EXPECT_EQ(made.size(), c.madeAbove);
    const SFileSpec location(c.chosen.c_str());
    EXPECT_TRUE(location.IsValid());
    // Preparing never makes the chosen folder itself.
    EXPECT_FALSE(location.Exists());
    // The location is missing, so writability is probed in the existing folder that will hold it.
    EXPECT_TRUE(IsWritableLocation(location));
    RemoveFoldersLeftEmpty(&made);
    // After cleanup base is empty again, so each case starts with nothing left from the one
    // before.
    EXPECT_TRUE(std::filesystem::is_empty(base));
  }
  const std::string file = m_dir.WriteFile("file", "x");
  std::vector<SString> made;
  // A file in the path means the missing folders below it cannot be made.
  EXPECT_FALSE(PrepareChosenLocation((file + "/below/new").c_str(), &made));
  // The folder that would hold "new" is a file, so it is not usable and the check fails.
  EXPECT_FALSE(IsWritableLocation(SFileSpec((file + "/new").c_str())));
  EXPECT_FALSE(IsWritableLocation(SFileSpec()));
}

// Folders made for a chosen location: the missing ones are made outermost
// first; those still empty go again, a folder that received anything stays
// with what is in it.
TEST_F(LocationTest, FoldersMadeForAChoiceGoAgainOnlyWhileEmpty) {
  const std::string base = m_dir.MakeDir("base");
  std::vector<SString> made;
  // Three missing levels, a, b and c, give three entries, outermost first.
  ASSERT_TRUE(MakeMissingFolders((base + "/a/b/c/").c_str(), &made));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b/c"));
  // Removal runs innermost first: c goes, which leaves b empty, then a.
  RemoveFoldersLeftEmpty(&made);
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(std::filesystem::exists(base + "/a"));
  EXPECT_TRUE(std::filesystem::is_directory(base));

  ASSERT_TRUE(MakeMissingFolders((base + "/a/b/").c_str(), &made));
  // kept.txt keeps b, and b in turn keeps a, since neither is empty when its turn comes.
  m_dir.WriteFile("base/a/b/kept.txt", "x");
  RemoveFoldersLeftEmpty(&made);
  EXPECT_TRUE(std::filesystem::exists(base + "/a/b/kept.txt"));

  // Nothing to make for an existing folder; none can be made below a file.
  EXPECT_TRUE(MakeMissingFolders(base.c_str(), &made));
  // RemoveFoldersLeftEmpty cleared the list, and an existing folder adds nothing to it.
  EXPECT_TRUE(made.empty());
  const std::string file = m_dir.WriteFile("file", "x");
  EXPECT_FALSE(MakeMissingFolders((file + "/below/").c_str(), &made));
  // A failed attempt adds nothing to made.
  EXPECT_TRUE(made.empty());
}

}  // namespace
