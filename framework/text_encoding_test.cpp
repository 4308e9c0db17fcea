#include "framework/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// List text as it arrives and what the program holds afterwards. Text
// without the mark is read as Windows-1252 on Linux; these cases hold on
// Windows too as long as its ANSI code page is 1252, the tests' code page
// (text_encoding_posix_test.cpp checks the rest of the 1252 table).
TEST(TextEncodingTest, DecodesListTextByItsDeclaration) {
  const struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::string utf8;
  } cases[] = {
      {"ASCII without a mark", "<file name=\"readme.txt\">", true, "<file name=\"readme.txt\">"},
      {"ASCII with a mark", "\xEF\xBB\xBF<folder name=\"App\">", true, "<folder name=\"App\">"},
      {"empty", "", true, ""},
      {"only the mark", "\xEF\xBB\xBF", true, ""},
      {"Latin-1 letters in a 1252 list", "name=\"Caf\xE9 M\xFCller \xC5se\"", true,
       "name=\"Caf\xC3\xA9 M\xC3\xBCller \xC3\x85se\""},
      {"1252's own letters above 0x7F", "\x80 \x8A\x9C \x85", true,
       "\xE2\x82\xAC \xC5\xA0\xC5\x93 \xE2\x80\xA6"},
      // A UTF-8 list without its mark is old text: each byte is a character.
      {"UTF-8 bytes without a mark", "\xC3\xA9", true, "\xC3\x83\xC2\xA9"},
      {"Cyrillic in a UTF-8 list", "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80",
       true, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80"},
      {"Greek in a UTF-8 list", "\xEF\xBB\xBF\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1", true,
       "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1"},
      {"CJK in a UTF-8 list", "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true,
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"Arabic in a UTF-8 list", "\xEF\xBB\xBF\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", true,
       "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
      {"a character beyond the BMP", "\xEF\xBB\xBF\xF0\x9F\x93\x81", true, "\xF0\x9F\x93\x81"},
      // Only the first mark declares; a second one is a character (U+FEFF).
      {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBFx", true, "\xEF\xBB\xBFx"},
      {"a mark later in the text", "x\xEF\xBB\xBF", true, "x\xC3\xAF\xC2\xBB\xC2\xBF"},
      // A list that declares UTF-8 and is not is refused whole.
      {"Latin-1 byte in a UTF-8 list", "\xEF\xBB\xBF" "Caf\xE9", false, ""},
      {"stray continuation byte", "\xEF\xBB\xBF\x80", false, ""},
      {"truncated sequence", "\xEF\xBB\xBF\xD0", false, ""},
      {"truncated before ASCII", "\xEF\xBB\xBF\xE6\x97x", false, ""},
      {"overlong slash", "\xEF\xBB\xBF\xC0\xAF", false, ""},
      {"overlong three bytes", "\xEF\xBB\xBF\xE0\x80\xAF", false, ""},
      {"encoded surrogate", "\xEF\xBB\xBF\xED\xA0\x80", false, ""},
      {"beyond U+10FFFF", "\xEF\xBB\xBF\xF4\x90\x80\x80", false, ""},
      {"five-byte lead", "\xEF\xBB\xBF\xF8\x88\x80\x80\x80", false, ""},
  };
  for (const Case& c : cases) {
    std::string utf8 = "left over";
    EXPECT_EQ(DecodeListText(c.bytes, &utf8), c.ok) << c.what;
    EXPECT_EQ(utf8, c.utf8) << c.what;
  }
}

TEST(TextEncodingTest, ValidUtf8Limits) {
  EXPECT_TRUE(IsValidUtf8("\x7F"));
  EXPECT_TRUE(IsValidUtf8("\xC2\x80"));               // U+0080, the least two-byte form
  EXPECT_TRUE(IsValidUtf8("\xED\x9F\xBF"));           // U+D7FF, just below the surrogates
  EXPECT_TRUE(IsValidUtf8("\xEE\x80\x80"));           // U+E000, just above them
  EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));       // U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xC1\xBF"));              // overlong U+007F
  EXPECT_FALSE(IsValidUtf8("\xF0\x8F\xBF\xBF"));      // overlong U+FFFF
  EXPECT_FALSE(IsValidUtf8("\xED\xBF\xBF"));          // U+DFFF
  EXPECT_FALSE(IsValidUtf8(std::string("\xC3\x00", 2)));  // NUL is no continuation
}

}  // namespace
