// The rule that decides whether a patch is worth sending.
#include "tools/pkatool/patch_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The source window holds the whole base, within xdelta3's bounds: a
// small base no longer reserves the default 64 MiB in each run.
TEST(PatchMakerTest, TheSourceWindowFitsTheBase) {
  const struct {
    uint64_t base;
    uint64_t window;
  } cases[] = {
      {0, kXdeltaMinSourceWindow},
      {1000, kXdeltaMinSourceWindow},
      {kXdeltaMinSourceWindow, kXdeltaMinSourceWindow},
      {kXdeltaMinSourceWindow + 1, kXdeltaMinSourceWindow + 1},
      {3000000, 3000000},
      {kXdeltaDefaultSourceWindow, kXdeltaDefaultSourceWindow},
      {kXdeltaDefaultSourceWindow + 1, kXdeltaDefaultSourceWindow},
      {uint64_t{1} << 40, kXdeltaDefaultSourceWindow},
  };
  for (const auto& c : cases) EXPECT_EQ(XdeltaSourceWindow(c.base), c.window) << c.base;
  const std::vector<std::string> options = XdeltaOptions(1 << 20, 3000000);
  const auto b = std::find(options.begin(), options.end(), "-B");
  ASSERT_NE(b, options.end());
  ASSERT_NE(b + 1, options.end());
  EXPECT_EQ(*(b + 1), "3000000");
}

}  // namespace
