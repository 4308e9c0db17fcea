// The rule that decides whether a patch is worth sending.
#include "tools/pkatool/patch_maker.h"

#include <gtest/gtest.h>

namespace {

TEST(PatchMakerTest, APatchMustBeClearlySmallerThanTheDeflatedFile) {
  const struct {
    uint64_t patch;
    uint64_t deflated;
    bool worthIt;
  } cases[] = {
      {59, 100, true},     {60, 100, false},   {100, 100, false},
      {0, 1, true},        {0, 0, false},      {1, 0, false},
      {599999, 1000000, true}, {600000, 1000000, false},
      {uint64_t{1} << 40, uint64_t{1} << 41, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PatchWorthIt(c.patch, c.deflated), c.worthIt) << c.patch << " / " << c.deflated;
  }
}

}  // namespace
