// The key table from a scan of a made-up layout, and from the platform's.
#include "framework/key_table.h"

#include <gtest/gtest.h>

namespace {

// A layout where "." and "," share a key, "`" has none and the rest are
// numbered from 0xB0 in character order.
int MadeUpScan(char c) {
  switch (c) {
    case '.':
    case ',':
      return 0xBE;
    case '`':
      return 0;
    case ';': return 0xB0;
    case '\'': return 0xB1;
    case '/': return 0xB2;
    case '\\': return 0xB3;
    case '[': return 0xB4;
    case ']': return 0xB5;
    case '-': return 0xB6;
    case '=': return 0xB7;
    default:
      return 0;
  }
}

TEST(KeyTableTest, CodesMapToTheLayoutsKeysAndBack) {
  EXPECT_EQ(PunctuationKeyCharacter(82), 0);
  EXPECT_EQ(PunctuationKeyCharacter(83), '.');
  EXPECT_EQ(PunctuationKeyCharacter(88), '\\');
  EXPECT_EQ(PunctuationKeyCharacter(93), '`');
  EXPECT_EQ(PunctuationKeyCharacter(94), 0);

  SKeyTable table;
  table.Build(MadeUpScan);
  const struct {
    int code;
    int key;
  } cases[] = {
      {83, 0xBE}, {84, 0xBE}, {85, 0xB0}, {86, 0xB1}, {87, 0xB2}, {88, 0xB3},
      {89, 0xB4}, {90, 0xB5}, {91, 0xB6}, {92, 0xB7}, {93, 0},    {82, 0}, {94, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(table.VirtualKeyFor(c.code), c.key) << c.code;
  EXPECT_EQ(table.KeyCodeFor(0xBE), 83) << "a shared key maps back to the first code";
  EXPECT_EQ(table.KeyCodeFor(0xB3), 88);
  EXPECT_EQ(table.KeyCodeFor(0xB7), 92);
  for (int none : {0, 0x41, 0xB8, 255, 256, -1}) EXPECT_EQ(table.KeyCodeFor(none), 0) << none;
}

// The platform's table: every key it holds maps back to its own code (or to
// an earlier code sharing the key), and no character is lost on a layout
// that types all of them.
TEST(KeyTableTest, ThePlatformTableIsConsistent) {
  BuildKeyTable();
  const SKeyTable& table = SKeyTable::Get();
  for (int code = kFirstPunctuationKey; code <= kLastPunctuationKey; ++code) {
    const int key = table.VirtualKeyFor(code);
    EXPECT_EQ(key, PlatformKeyScan(PunctuationKeyCharacter(code))) << code;
    if (key == 0) continue;
    const int back = table.KeyCodeFor(key);
    EXPECT_GE(back, kFirstPunctuationKey) << code;
    EXPECT_LE(back, code) << code;
    EXPECT_EQ(table.VirtualKeyFor(back), key) << code;
  }
}

}  // namespace
