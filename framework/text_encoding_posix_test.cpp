#include "framework/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Linux reads text that does not declare UTF-8 in one fixed code page,
// Windows-1252, whatever the locale: every byte is one character, the bytes
// 0xA0 and above are the code points of the same number, and the five bytes
// the code page leaves unassigned stay the control characters of their
// number, so no byte is lost.
TEST(TextEncodingPosixTest, UndeclaredTextIsWindows1252) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8;
  ASSERT_TRUE(DecodeListText(all, &utf8));
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(utf8.substr(0, 127), all.substr(0, 127));
  const struct Case {
    char byte;
    const char* utf8;
  } cases[] = {
      {'\x80', "\xE2\x82\xAC"}, {'\x81', "\xC2\x81"},     {'\x8D', "\xC2\x8D"},
      {'\x8F', "\xC2\x8F"},     {'\x90', "\xC2\x90"},     {'\x9D', "\xC2\x9D"},
      {'\x9F', "\xC5\xB8"},     {'\x99', "\xE2\x84\xA2"}, {'\xA0', "\xC2\xA0"},
      {'\xE4', "\xC3\xA4"},     {'\xFF', "\xC3\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToUtf8(std::string(1, c.byte)), c.utf8)
        << static_cast<int>(static_cast<unsigned char>(c.byte));
  }
}

}  // namespace
