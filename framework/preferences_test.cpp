/*
 * Tests the preferences store against files in a scratch folder: case-blind lookup, write-back
 * only on close after a change, refusal of values with line breaks, a second file loaded on top,
 * and a store with no path. Each test checks the file on disk as well as the store's answers, by
 * reopening it or reading it back.
 */
#include "framework/preferences.h"

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

TEST(PreferencesTest, NamesMatchWithoutRegardToCase) {
  testutil::ScratchDir dir;
  std::string path = dir.WriteFile("prefs.ini", "[Window]\r\nMaximized=1\r\n[paths]\r\ndbgexe=/x\r\n");
  SPreferences prefs(path.c_str());
  ASSERT_TRUE(prefs.Open(false));
  struct Case {
    const char* section;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"window", "maximized", true, "1"},
      {"WINDOW", "MAXIMIZED", true, "1"},
      {"Paths", "DbgExe", true, "/x"},
      {"window", "dbgexe", false, ""},
      {"missing", "maximized", false, ""},
  };
  for (const Case& c : cases) {
    // Starting from "stale" shows that a miss empties the value rather than leaving it as it was.
    SString value("stale");
    EXPECT_EQ(prefs.Get(c.section, c.key, &value), c.found) << c.section << "/" << c.key;
    EXPECT_EQ(value, c.value);
  }
  EXPECT_FALSE(prefs.Set("window", "maximized", "0"));  // opened for reading
}

TEST(PreferencesTest, WritesBackOnlyOnCloseAfterAChange) {
  testutil::ScratchDir dir;
  std::string path = dir.Join("prefs.ini");
  SPreferences prefs(path.c_str());
  EXPECT_FALSE(prefs.Open(false));  // reading needs the file
  ASSERT_TRUE(prefs.Open(true));
  // Close answers true when nothing was written, since there was no write that could fail.
  EXPECT_TRUE(prefs.Close());
  EXPECT_FALSE(testutil::FileExists(path));  // nothing changed: nothing written

  ASSERT_TRUE(prefs.Open(true));
  ASSERT_TRUE(prefs.Set("window", "maximized", "1"));
  EXPECT_FALSE(testutil::FileExists(path));  // not before the close
  EXPECT_TRUE(prefs.Close());
  ASSERT_TRUE(testutil::FileExists(path));

  SPreferences again(path.c_str());
  ASSERT_TRUE(again.Open(true));
  SString value;
  EXPECT_TRUE(again.Get("Window", "Maximized", &value));
  EXPECT_EQ(value, "1");
  // The section name matches without regard to case, so deleting "WINDOW" removes the "window"
  // section written above.
  EXPECT_TRUE(again.DeleteSection("WINDOW"));
  EXPECT_FALSE(again.DeleteSection("window"));  // gone already
  EXPECT_TRUE(again.Close());
  // The key written as "maximized" no longer appears anywhere in the saved text once its section
  // is deleted.
  EXPECT_EQ(testutil::ReadFile(path).find("maximized"), std::string::npos);
}

TEST(PreferencesTest, AValueWithALineBreakCannotAddAKeyOrSection) {
  testutil::ScratchDir dir;
  std::string path = dir.Join("prefs.ini");
  SPreferences prefs(path.c_str());
  ASSERT_TRUE(prefs.Open(true));
  // Each value carries CR, LF or both, the ways a break could start a new key line or a section
  // header in the written file.
  for (const char* value : {"a\r\nevil=1", "a\nevil=1", "a\r[evil]"}) {
    EXPECT_FALSE(prefs.Set("s", "k", value)) << value;
  }
  ASSERT_TRUE(prefs.Set("s", "k", "plain"));
  ASSERT_TRUE(prefs.Close());
  SPreferences reread(path.c_str());
  ASSERT_TRUE(reread.Open(false));
  SString value;
  EXPECT_FALSE(reread.Get("s", "evil", &value));
  EXPECT_FALSE(reread.Get("evil", "k", &value));
  EXPECT_TRUE(reread.Get("s", "k", &value));
  EXPECT_EQ(value, "plain");
}

TEST(PreferencesTest, ASecondFileOnTopAddsAndReplacesWithoutBeingWrittenBack) {
  testutil::ScratchDir dir;
  std::string path = dir.WriteFile("prefs.ini", "[paths]\nexe=/a\n[window]\nmaximized=0\n");
  std::string debug = dir.WriteFile("DbgPrefs.ini", "[PATHS]\ndbgexe=/debug\n[window]\nMAXIMIZED=1\n");
  std::string before = testutil::ReadFile(path);
  {
    SPreferences prefs(path.c_str());
    ASSERT_TRUE(prefs.Open(true));
    ASSERT_TRUE(prefs.LoadOnTop(debug.c_str()));
    SString value;
    EXPECT_TRUE(prefs.Get("paths", "exe", &value));
    EXPECT_EQ(value, "/a");
    EXPECT_TRUE(prefs.Get("paths", "dbgexe", &value));
    EXPECT_EQ(value, "/debug");
    EXPECT_TRUE(prefs.Get("window", "maximized", &value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(prefs.Close());
  }
  // The bound file is byte for byte as before: values loaded from DbgPrefs.ini never count as a
  // change, so Close writes nothing.
  EXPECT_EQ(testutil::ReadFile(path), before);
}

TEST(PreferencesTest, AStoreWithoutAFileCannotOpen) {
  SPreferences none;
  EXPECT_FALSE(none.Open(false));
  EXPECT_FALSE(none.Open(true));
  SString value;
  EXPECT_FALSE(none.Get("a", "b", &value));
  EXPECT_FALSE(none.Set("a", "b", "c"));
}

}  // namespace
