#include "framework/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/language.h"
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

namespace {

// Loads texts in one language for a test and goes back to English after it.
class StringLanguageTest : public ::testing::Test {
 protected:
  void TearDown() override { SetStringLanguage(0); }
  static void Choose(const char* tag) { SetStringLanguage(LanguageForTag(tag)); }
};

}  // namespace

// Each language's table is generated and chosen: its buttons, a sentence
// with placeholders and texts outside ASCII come through in UTF-8 (Windows
// gives them in the program's 8-bit code page: there the ASCII ones are
// compared).
TEST_F(StringLanguageTest, EachLanguageLoadsItsOwnTexts) {
  struct Case {
    const char* tag;
    int id;
    const char* text;
  };
  const Case cases[] = {
      {"en", 4101, "&Cancel"},
      {"de", 4101, "&Abbrechen"},
      {"de", 6104, "Verbindung zu %1 fehlgeschlagen (%2)"},
      {"fr", 4101, "&Annuler"},
      {"es", 4101, "&Cancelar"},
      {"it", 4101, "&Annulla"},
      {"pt-BR", 4101, "&Cancelar"},
      {"pl", 4102, "&Tak"},
      {"tr", 4102, "&Evet"},
      {"de", 20620, "%1 wird gestartet..."},
      {"fr", 20620, "D\xc3\xa9marrage de %1..."},
      {"ru", 4101, "&\xd0\x9e\xd1\x82\xd0\xbc\xd0\xb5\xd0\xbd\xd0\xb0"},
      {"ja", 4101, "\xe3\x82\xad\xe3\x83\xa3\xe3\x83\xb3\xe3\x82\xbb\xe3\x83\xab(&C)"},
      {"zh-Hans", 4101, "\xe5\x8f\x96\xe6\xb6\x88(&C)"},
      {"ko", 4101, "\xec\xb7\xa8\xec\x86\x8c(&C)"},
      {"ar", 4101, "&\xd8\xa5\xd9\x84\xd8\xba\xd8\xa7\xd8\xa1"},
      {"he", 4101, "&\xd7\x91\xd7\x99\xd7\x98\xd7\x95\xd7\x9c"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; });
    if (kWindowsBuild && !ascii) continue;
    Choose(c.tag);
    EXPECT_EQ(Load(c.id), c.text) << c.tag << " " << c.id;
  }
}

// What a translation keeps as English's (pkatool's texts, the log's lines,
// names on disk) is not stored twice: the English text comes back.
TEST_F(StringLanguageTest, TextsKeptInEnglishComeFromTheEnglishTable) {
  const int ids[] = {4401, 7020, 20002, 21000, 22800, 32760, 32761};
  for (int id : ids) {
    const std::string english = Load(id);
    ASSERT_FALSE(english.empty()) << id;
    for (const char* tag : {"de", "ja", "ar"}) {
      Choose(tag);
      EXPECT_EQ(Load(id), english) << tag << " " << id;
      SetStringLanguage(0);
    }
  }
}

TEST_F(StringLanguageTest, AnIndexOutsideTheTablesIsEnglish) {
  SetStringLanguage(-1);
  EXPECT_EQ(StringLanguage(), 0);
  EXPECT_EQ(Load(4101), "&Cancel");
  SetStringLanguage(1000);
  EXPECT_EQ(StringLanguage(), 0);
  EXPECT_EQ(Load(4101), "&Cancel");
}

// A buffer too short for a UTF-8 text gets whole characters only.
TEST_F(StringLanguageTest, ShortBuffersCutBetweenCharacters) {
  if (kWindowsBuild) GTEST_SKIP() << "Windows gives its 8-bit texts, one byte a character";
  Choose("ja");
  // "キャンセル(&C)": three bytes a character.
  for (int size = 1; size <= 8; ++size) {
    char buffer[16];
    const int n = LoadResourceString(4101, buffer, size);
    EXPECT_EQ(n, (size - 1) / 3 * 3) << size;
    EXPECT_EQ(std::string(buffer), std::string("\xe3\x82\xad\xe3\x83\xa3", static_cast<size_t>(n)))
        << size;
  }
}
