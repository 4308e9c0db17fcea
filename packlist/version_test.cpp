/*
 * Tests the version conversions with case tables. Reading covers white space, extra digits,
 * trailing text and input that starts with no digit. Writing checks each value in both directions,
 * and comparison checks that versions order as unsigned numbers.
 */
#include "packlist/version.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionTest, ReadsText) {
  struct Case {
    const char* text;
    SVersion expected;
  } cases[] = {
      {"1.5", 0x01050000},  {"1.23", 0x01230000}, {"12.0", 0x12000000}, {"1.50", 0x01500000},
      {" \t3.4", 0x03040000},                       // leading white space skipped
      {"123", 0x12000000},                          // a third digit ends the value
      {"1.234", 0x01230000}, {"1.", 0x01000000},   {"1.x", 0x01000000}, {"2-7", 0x02000000},
      {".5", 0},             {"x1.2", 0},          {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionFromText(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(VersionFromText(nullptr), 0u);
}

TEST(VersionTest, WritesText) {
  struct Case {
    SVersion version;
    const char* text;
  } cases[] = {
      {0x01050000, "1.5"}, {0x01500000, "1.50"}, {0x12000000, "12.0"},
      {0x01230000, "1.23"}, {0, "0.0"},          {0x99990000, "99.99"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionToText(c.version), c.text);
    // The round trip holds because each digit is written back as stored, so 0x01500000 gives
    // "1.50" and that text reads back to the same value.
    EXPECT_EQ(VersionFromText(c.text), c.version);
  }
}

TEST(VersionTest, ComparesAsUnsignedNumbers) {
  // 1.05 and 1.5 are the same version; 1.50 is newer; 80.0 beats 9.9 even
  // though its top bit is set.
  EXPECT_EQ(VersionFromText("1.05"), VersionFromText("1.5"));
  EXPECT_LT(VersionFromText("1.5"), VersionFromText("1.50"));
  // 80.0 packs to 0x80000000, which has the top bit set, so only an unsigned comparison places it
  // above 9.9 (0x09090000).
  EXPECT_GT(VersionFromText("80.0"), VersionFromText("9.9"));
}

}  // namespace
