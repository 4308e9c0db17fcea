#include "framework/random_seed.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The system's source answers, and with fresh values: a source that failed
// quietly (a constant, zero) would make every salt of a run foreseeable.
// Eight equal readings of 32 random bits do not happen by chance.
TEST(RandomSeed, GivesFreshValuesEachCall) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 8; ++i) seen.insert(RandomSeed());
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace
