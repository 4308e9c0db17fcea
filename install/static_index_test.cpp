/*
 * Checks that the static index writer produces exactly the expected text and that it reads back.
 * Also checks that the parser refuses each single deviation from the form, and that the writer
 * refuses a path key that would break a line.
 */
#include "install/static_index.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// This is a valid item name, and its folder in StaticItemPath is "aa".
const std::string kName(64, 'a');

TEST(StaticIndexTest, WritesAndReadsBack) {
  SStaticIndex index;
  index.archive = "app-1.0";
  // The second item covers a zero length written as "0". The first has a path key with a blank,
  // which must survive because the key ends the line.
  index.items = {{kName, 12, "/App/a b.txt"}, {std::string(64, '0'), 0, "/App/empty"}};
  std::string text;
  ASSERT_TRUE(WriteStaticIndex(index, &text));
  EXPECT_EQ(text, "orva-static-index 1\narchive app-1.0\nitem " + kName + " 12 /App/a b.txt\nitem " +
                      std::string(64, '0') + " 0 /App/empty\n");
  SStaticIndex read;
  ASSERT_TRUE(ParseStaticIndex(text, &read));
  EXPECT_EQ(read.archive, "app-1.0");
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].pathKey, "/App/a b.txt");
  EXPECT_EQ(read.items[0].length, 12);
  EXPECT_EQ(StaticItemPath(kName), "items/aa/" + kName);
}

// Each case breaks one rule of a text that is otherwise well formed. "overflowing length" has 19
// digits, one more than the parser accepts.
TEST(StaticIndexTest, RefusesWhatItCannotTrust) {
  const std::string head = "orva-static-index 1\narchive app\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"another format", "orva-static-index 2\narchive app\n"},
      {"no archive", "orva-static-index 1\n"},
      {"empty archive", "orva-static-index 1\narchive \n"},
      {"upper-case name", head + "item " + std::string(64, 'A') + " 1 /a\n"},
      {"short name", head + "item " + std::string(63, 'a') + " 1 /a\n"},
      {"signed length", head + "item " + kName + " -1 /a\n"},
      {"leading zero", head + "item " + kName + " 01 /a\n"},
      {"overflowing length", head + "item " + kName + " 9999999999999999999 /a\n"},
      {"no path key", head + "item " + kName + " 1 \n"},
      {"a key twice", head + "item " + kName + " 1 /a\nitem " + kName + " 2 /a\n"},
      {"a control byte", head + "item " + kName + " 1 /a\tb\n"},
      {"a CR line end", head + "item " + kName + " 1 /a\r\n"},
      {"no last line end", head + "item " + kName + " 1 /a"},
      {"another line", head + "file " + kName + " 1 /a\n"},
  };
  for (const auto& c : cases) {
    SStaticIndex index;
    EXPECT_FALSE(ParseStaticIndex(c.text, &index)) << c.what;
  }
  SStaticIndex bad;
  bad.archive = "app";
  // A line break in the key would write a second, forged item line, so the writer must refuse it.
  bad.items = {{kName, 1, "/a\nitem"}};
  std::string text;
  EXPECT_FALSE(WriteStaticIndex(bad, &text));
}

}  // namespace
