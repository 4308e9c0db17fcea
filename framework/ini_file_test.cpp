/*
 * Tests SIniFile against real files in scratch folders. They cover parsing with names matched
 * without regard to case, and the refusal of unsafe Set arguments. They also check that writing
 * happens only after a change, and that LoadOnTop leaves the bound file as it was. Injected faults
 * make each step of Save fail in turn. Open takes a missing file as an empty store but fails on an
 * unreadable path or a folder.
 */
#include "framework/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/file_faults_for_test.h"
#include "framework/file_spec.h"
#include "framework/platform.h"
#include "tests/test_util.h"

namespace {

// Converts to std::string so gtest can compare the vectors and print them readably.
std::vector<std::string> Strings(const std::vector<SString>& names) {
  std::vector<std::string> out;
  for (const SString& n : names) out.push_back(n.c_str());
  return out;
}

// The names in a folder, whatever order the system lists them in.
std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<SString> names;
  SFileSpec(path.c_str()).ListChildren(&names);
  std::vector<std::string> out = Strings(names);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCase) {
  testutil::ScratchDir dir;
  // Traced: "ignored=" comes before any section and is dropped. "  Maximized = 1 " is trimmed to
  // key "Maximized" with value "1". "[WINDOW]" reopens the existing "Window" section, so the
  // repeated "maximized=2" is kept out, while "left=10" joins it. The last line has no line end.
  const std::string path = dir.WriteFile("prefs.ini",
      "; comment\r\n"
      "ignored=before any section\r\n"
      "[Window]\r\n"
      "  Maximized = 1 \r\n"
      "\r\n"
      "# another comment\n"
      "[paths]\n"
      "dbgexe=C:\\a b\\x.exe\n"
      "no equals sign\n"
      "=no key\n"
      "[WINDOW]\n"
      "maximized=2\n"
      "left=10");
  SIniFile ini;
  ASSERT_TRUE(ini.Open(path.c_str()));
  const struct {
    const char* section;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"window", "maximized", true, "1"},  // the first of two wins
      {"WINDOW", "MAXIMIZED", true, "1"},
      {"Window", "left", true, "10"},  // the section continues
      {"paths", "dbgexe", true, "C:\\a b\\x.exe"},
      {"paths", "no equals sign", false, ""},
      {"", "ignored", false, ""},
      {"missing", "x", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // Starts out non-empty so that each miss proves Get empties the value.
    SString value("stale");
    EXPECT_EQ(ini.Get(c.section, c.key, &value), c.found);
    EXPECT_EQ(std::string(value), c.value);
  }
  // Only two sections, because "[WINDOW]" merged into the first spelling.
  EXPECT_EQ(Strings(ini.Sections()), (std::vector<std::string>{"Window", "paths"}));
  EXPECT_EQ(Strings(ini.Keys("window")), (std::vector<std::string>{"Maximized", "left"}));
  EXPECT_FALSE(ini.IsChanged());
}

TEST(IniFileTest, ValuesWithLineBreaksAndUnreadableNamesAreRefused) {
  SIniFile ini;
  // Each row breaks one rule. The first three values carry CR or LF, which once written would
  // start new lines (the first would add an "[evil]" section). The rest are section names or keys
  // that would not read back as themselves.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"s", "k", "x\r\n[evil]\r\nk=y"},
      {"s", "k", "x\nk2=y"},
      {"s", "k", "x\r"},
      {"s\n[t", "k", "v"},
      {"s]", "k", "v"},
      {"s", "", "v"},
      {"s", "k=j", "v"},
      {"s", "[k", "v"},
      {"s", ";k", "v"},
      {"s", "k\nj", "v"},
      {"s", " k", "v"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.section) + "/" + r.key + "=" + r.value);
    EXPECT_FALSE(ini.Set(r.section, r.key, r.value));
  }
  // Set checks its arguments before Put, so a refusal does not even leave an empty section behind.
  EXPECT_FALSE(ini.IsChanged());
  EXPECT_TRUE(ini.Sections().empty());
  EXPECT_EQ(ini.ToText(), "");
}

TEST(IniFileTest, EditsAndWritesBackOnlyAfterAChange) {
  testutil::ScratchDir dir;
  const std::string path = dir.Join("prefs.ini");
  {
    SIniFile ini;
    ASSERT_TRUE(ini.Open(path.c_str())) << "a missing file is an empty store";
    EXPECT_TRUE(ini.Save());
    // Save reports success with nothing changed, yet writes no file.
    EXPECT_FALSE(testutil::FileExists(path)) << "nothing changed, nothing written";
    ASSERT_TRUE(ini.Set("window", "maximized", "1"));
    ASSERT_TRUE(ini.Set("paths", "dbgexe", "x.exe"));
    ASSERT_TRUE(ini.Set("Window", "MAXIMIZED", "0"));  // replaces, keeps the first spelling
    EXPECT_TRUE(ini.IsChanged());
  }  // the destructor saves
  {
    SIniFile ini;
    ASSERT_TRUE(ini.Open(path.c_str()));
    SString value;
    EXPECT_TRUE(ini.Get("window", "maximized", &value));
    EXPECT_EQ(value, "0");
    // Only one key, because the third Set replaced the value instead of adding a second entry.
    EXPECT_EQ(Strings(ini.Keys("WINDOW")), (std::vector<std::string>{"maximized"}));
    EXPECT_TRUE(ini.Set("window", "maximized", "0")) << "the same value";
    EXPECT_FALSE(ini.IsChanged()) << "is no change";
    EXPECT_TRUE(ini.DeleteValue("WINDOW", "Maximized"));
    EXPECT_FALSE(ini.DeleteValue("window", "maximized"));
    EXPECT_TRUE(ini.DeleteSection("PATHS"));
    EXPECT_FALSE(ini.DeleteSection("paths"));
    // The deletions count as changes, so Close writes the file and returns Save's result.
    EXPECT_TRUE(ini.Close());
  }
  SIniFile ini;
  ASSERT_TRUE(ini.Open(path.c_str()));
  EXPECT_FALSE(ini.HasSection("paths"));
  EXPECT_TRUE(ini.HasSection("window"));
  // "window" survives as an empty section: its header is written with no entries and reads back as
  // a section.
  EXPECT_TRUE(ini.Keys("window").empty());
  // Only the ini file remains; no temporary file is left beside it after the saves.
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"prefs.ini"});
}

TEST(IniFileTest, LoadOnTopAddsAndReplacesWithoutChangingTheFile) {
  testutil::ScratchDir dir;
  const std::string base = dir.WriteFile("prefs.ini", "[paths]\ndbgexe=a.exe\nkeep=1\n");
  const std::string top = dir.WriteFile("DbgPrefs.ini", "[PATHS]\nDBGEXE=b.exe\n[extra]\nx=y\n");
  SIniFile ini;
  ASSERT_TRUE(ini.Open(base.c_str()));
  ASSERT_TRUE(ini.LoadOnTop(top.c_str()));
  // Unlike Open, LoadOnTop treats a missing file as a failure.
  EXPECT_FALSE(ini.LoadOnTop(dir.Join("none.ini").c_str()));
  SString value;
  EXPECT_TRUE(ini.Get("paths", "dbgexe", &value));
  // The top file's "DBGEXE" matched "dbgexe" without regard to case and replaced it, because
  // loading on top parses with replace set.
  EXPECT_EQ(value, "b.exe");
  EXPECT_TRUE(ini.Get("paths", "keep", &value));
  EXPECT_TRUE(ini.Get("extra", "x", &value));
  EXPECT_FALSE(ini.IsChanged());
  EXPECT_TRUE(ini.Close());
  // Nothing loaded counted as a change, so Close wrote nothing and the base file is byte for byte
  // as it was.
  EXPECT_EQ(testutil::ReadFile(base), "[paths]\ndbgexe=a.exe\nkeep=1\n");
}

// Saving writes a new file and puts it in place of the old one: whichever
// step fails, the old file is whole, nothing is left beside it, and the
// change is still there to save again.
TEST(IniFileTest, AFailedSaveKeepsTheOldFile) {
  // One entry for each step of Save: opening the temporary file, writing, syncing, closing, and
  // putting it in place.
  const SFileFaults::Operation steps[] = {
      SFileFaults::kOpenFile,
      SFileFaults::kWriteFile,
      SFileFaults::kSyncFile,
      SFileFaults::kCloseFile,
      SFileFaults::kReplaceWithNewFile,
  };
  for (SFileFaults::Operation step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    testutil::ScratchDir dir;
    const std::string path = dir.WriteFile("prefs.ini", "[window]\nmaximized=1\n");
    SIniFile ini;
    ASSERT_TRUE(ini.Open(path.c_str()));
    ASSERT_TRUE(ini.Set("window", "maximized", "0"));
    {
      SFileFaults faults;
      // `faults` lives only for this block, so the second Save below runs without injected
      // failures.
      faults.FailNth(step, 1);
      EXPECT_FALSE(ini.Save());
      EXPECT_EQ(faults.Failures(step), 1);
    }
    EXPECT_EQ(testutil::ReadFile(path), "[window]\nmaximized=1\n");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"prefs.ini"});
    // The failed Save leaves the change flag set, so the same edit can be saved again.
    EXPECT_TRUE(ini.IsChanged());
    EXPECT_TRUE(ini.Save());
    EXPECT_NE(testutil::ReadFile(path).find("maximized=0"), std::string::npos);
  }
}

// A file that is not there, in its folder or with its folder, opens as an
// empty store; one that cannot even be looked up does not.
TEST(IniFileTest, OpenTakesOnlyAMissingFileAsAnEmptyStore) {
  testutil::ScratchDir dir;
  dir.WriteFile("file.txt", "x");
  const std::string sep(1, kPathSeparator);
  // A name the system refuses to look up (see FileSpecTest.Resolution).
  const std::string refused = kWindowsBuild ? std::string("a?b") : std::string(300, 'n');
  const struct {
    const char* what;
    std::string path;
    bool opens;
  } cases[] = {
      {"missing file", dir.Join("prefs.ini"), true},
      {"missing folder", dir.Join("nodir" + sep + "prefs.ini"), true},
      {"name refused", dir.Join(refused + sep + "prefs.ini"), false},
  };
  for (const auto& c : cases) {
    SIniFile ini;
    // A missing file in an existing folder resolves as valid, and a missing folder gives
    // kNotFound; both count as missing. A refused name gives neither, so Open returns false.
    EXPECT_EQ(ini.Open(c.path.c_str()), c.opens) << c.what;
    EXPECT_TRUE(ini.Sections().empty()) << c.what;
    EXPECT_FALSE(ini.IsChanged()) << c.what;
  }
}

TEST(IniFileTest, OpenFailsForAFolder) {
  testutil::ScratchDir dir;
  SIniFile ini;
  // The path exists but is a folder, so it is not counted as missing and Open returns false.
  EXPECT_FALSE(ini.Open(dir.path().c_str()));
}

}  // namespace
