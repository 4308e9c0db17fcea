#include "framework/sstring.h"

#include <gtest/gtest.h>

TEST(SStringSmoke, BuildsAndShares) {
  SString a("hello");
  SString b = a;
  EXPECT_TRUE(a.SharesBlockWith(b));
  b += " world";
  EXPECT_EQ(a, "hello");
  EXPECT_EQ(b, "hello world");
  EXPECT_EQ(SString(4401), "Varnholt");
}
