/*
 * Tables of host texts, each traced through ParseDottedQuad or LooksLikeNumericHost and checked
 * against the expected answer.
 */
#include "net/ipv4_address.h"

#include <gtest/gtest.h>

namespace {

TEST(Ipv4AddressTest, OnlyTheExactDottedQuadIsAnAddress) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
  };
  // Each rejected text breaks a different rule of the parser: text after the quad, too few or too
  // many parts, leading zero, hexadecimal, value over 255, stray dot or sign.
  const Case cases[] = {
      {"127.0.0.1", true, 0x7F000001},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"10.20.30.40", true, 0x0A141E28},
      // What inet_aton or inet_addr would make something of:
      {"127.0.0.1 junk", false, 0},
      {"127.0.0.1\r\nX-Host: 1", false, 0},
      {"127.1", false, 0},
      {"2130706433", false, 0},
      {"0x7f.0.0.1", false, 0},
      {"017.0.0.1", false, 0},
      {"1.2.3.04", false, 0},
      {"256.0.0.1", false, 0},
      {"1.2.3.1000", false, 0},
      {"1.2.3.4.", false, 0},
      {".1.2.3.4", false, 0},
      {"1..2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"+1.2.3.4", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    // Seeded with a value no accepted case expects, so a parse that reports success without
    // storing shows up.
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(c.ok, ParseDottedQuad(c.text, &address));
    if (c.ok) {
      EXPECT_EQ(c.address, address);
    }
  }
}

TEST(Ipv4AddressTest, NamesThatLookNumeric) {
  struct Case {
    const char* host;
    bool numeric;
  };
  const Case cases[] = {
      {"127.1", true},         {"2130706433", true},   {"0x7f000001", true},  {"1.2.3.04", true},
      {"host.0X1F", true},     {"example.com.", false}, {"example.com", false}, {"localhost", false},
      {"a1.b2", false},        {"1a", false},          {"0xg", false},        {"", false},
      {"www.example.1.", true}, {"123.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.numeric, LooksLikeNumericHost(c.host));
  }
}

}  // namespace
