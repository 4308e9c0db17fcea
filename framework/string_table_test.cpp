#include "framework/string_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/platform.h"

namespace {

std::string Load(int id) {
  char buffer[1024];
  int n = LoadResourceString(id, buffer, static_cast<int>(sizeof(buffer)));
  EXPECT_EQ(n, static_cast<int>(strlen(buffer))) << id;
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

// A sample from each group of the table, with the characters that the
// resource compiler and the generated C table must both carry through:
// quotes, CR line breaks, '&' and '%'.
TEST(StringTable, LoadsTheSameTextsOnEveryBuild) {
  struct Case {
    int id;
    const char* text;
  };
  const Case cases[] = {
      {4043, "E&xit"},
      {4101, "&Cancel"},
      {4401, "Varnholt"},
      {4402, "Internet"},
      {5999, "This program requires 32-bit Windows (NT, 95, 98, 2000, or later)"},
      {6104, "failed to connect to %1 (%2)"},
      {6132, "HTTP Error %1: %2"},
      {6203, "receiving %1"},
      {20203, "The %1 \"%2\" will be created in the %1 \"%3\"."},
      {20511, "Failed to rename temp file for the file \"%1\"."},
      {20514, "Failed to create link to file \"%1\""},
      {20600, "Approximate space required: %1%2"},
      {20628, "An error occurred while %1 %2!\r\r%3"},
      {20641, "Click the \"%1\" button to %2 %3."},
      {20700, "update"},
      {20708, "uninstalled"},
      {32760, "Varnholt Internet Installer"},
      {32761, "Varnholt Internet Installer.ini"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.id), c.text) << c.id;
  }
}

TEST(StringTable, ProgramNamesFollowThePlatform) {
#if defined(ORVA_WIN32)
  EXPECT_EQ(Load(20002), "Updater.exe");
  EXPECT_EQ(Load(20003), "rename.exe");
#else
  EXPECT_EQ(Load(20002), "Updater");
  EXPECT_EQ(Load(20003), "rename");
#endif
}

TEST(StringTable, MissingEntriesGiveNothing) {
  const int ids[] = {0, 1, 4044, 6101, 20507, 31999, 32767, -1, -32768, 32768, 65536 + 4043};
  for (int id : ids) {
    char buffer[16] = "untouched";
    EXPECT_EQ(LoadResourceString(id, buffer, static_cast<int>(sizeof(buffer))), 0) << id;
    EXPECT_STREQ(buffer, "") << id;
  }
  EXPECT_EQ(LoadResourceString(4043, nullptr, 10), 0);
  char one[1] = {'x'};
  EXPECT_EQ(LoadResourceString(4043, one, 0), 0);
  EXPECT_EQ(one[0], 'x');
}

TEST(StringTable, ShortBuffersGetATerminatedPrefix) {
  char buffer[4];
  memset(buffer, 'z', sizeof(buffer));
  EXPECT_EQ(LoadResourceString(4401, buffer, static_cast<int>(sizeof(buffer))), 3);
  EXPECT_STREQ(buffer, "Var");
  char single[1] = {'z'};
  EXPECT_EQ(LoadResourceString(4401, single, 1), 0);
  EXPECT_EQ(single[0], 0);
}
