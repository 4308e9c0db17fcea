// The line under the progress bars: its text for what is done and how long
// it took, and how often the page is told to redraw it.
#include "app/pages/progress_figures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t kK = 1024;
constexpr int64_t kM = 1024 * kK;

TEST(ProgressFiguresTest, LineOfBytesSpeedAndTimeLeft) {
  struct Case {
    int64_t done;
    int64_t total;
    int64_t elapsedMs;
    const char* line;
  };
  const Case cases[] = {
      // Nothing measured yet: no speed, no time left.
      {0, 12 * kM, 0, "0K of 12.0M"},
      {512 * kK, 12 * kM, 0, "512K of 12.0M"},
      {0, 12 * kM, 5000, "0K of 12.0M"},
      // Half of 4M in 2 s: 1024K/s, 2 s left (a megabyte is still written
      // in K, as the space check does).
      {2 * kM, 4 * kM, 2000, "2.0M of 4.0M (1024K/s, 2 s left)"},
      // Units as the space check writes them.
      {300 * kK, 3000 * kK, 1000, "300K of 2.9M (300K/s, 9 s left)"},
      // The time left is rounded up, never "0 s" before the end.
      {kM - 1024, kM, 1000, "1023K of 1024K (1023K/s, 1 s left)"},
      {kM, 100 * kM, 1000, "1024K of 100.0M (1024K/s, 1 min 39 s left)"},
      {kM, 4 * 1024 * kM, 1000, "1024K of 4.0G (1024K/s, 1 h 8 min left)"},
      // Unknown total (data from the package server): bytes and speed only.
      {3 * kM, -1, 0, "3.0M"},
      {3 * kM, 0, 1000, "3.0M (3.0M/s)"},
      // Done: no time left; more than the total reads as the total.
      {4 * kM, 4 * kM, 4000, "4.0M of 4.0M (1024K/s)"},
      {5 * kM, 4 * kM, 4000, "4.0M of 4.0M (1024K/s)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(ProgressFiguresText(c.done, c.total, c.elapsedMs).c_str()), c.line)
        << c.done << " of " << c.total << " in " << c.elapsedMs << " ms";
  }
}

TEST(ProgressFiguresTest, RedrawnAtMostEveryRefreshAndAtTheEnd) {
  int64_t now = 1000;
  SProgressFigures figures([&now] { return now; });
  figures.Start(10 * kM);
  // The first bytes show the line at once.
  EXPECT_TRUE(figures.Advance(kM));
  EXPECT_EQ(std::string(figures.Text().c_str()), "1024K of 10.0M");
  // More bytes within the refresh time: not redrawn.
  now += SProgressFigures::kRefreshMs - 1;
  EXPECT_FALSE(figures.Advance(kM));
  now += 1;
  EXPECT_TRUE(figures.Advance(kM));
  EXPECT_FALSE(figures.Advance(kM));
  // Reaching the total is always shown.
  EXPECT_TRUE(figures.Advance(6 * kM));
  now = 1000 + 2000;
  EXPECT_EQ(std::string(figures.Text().c_str()), "10.0M of 10.0M (5.0M/s)");
  // A new pass starts its own time.
  figures.Start(-1);
  now += 1000;
  EXPECT_TRUE(figures.Advance(2 * kM));
  EXPECT_EQ(std::string(figures.Text().c_str()), "2.0M (2.0M/s)");
}

// An item whose patch could not be used comes whole: the total grows by it
// and what was done stays done. An unknown total stays unknown.
TEST(ProgressFiguresTest, TheTotalGrowsByAnItemFetchedWholeAfterItsPatch) {
  int64_t now = 1000;
  SProgressFigures figures([&now] { return now; });
  figures.Start(2 * kM);
  EXPECT_TRUE(figures.Advance(kM));
  figures.AddToTotal(6 * kM);
  EXPECT_EQ(std::string(figures.Text().c_str()), "1024K of 8.0M");
  figures.AddToTotal(-kM);
  EXPECT_EQ(std::string(figures.Text().c_str()), "1024K of 8.0M");
  figures.Start(-1);
  figures.AddToTotal(6 * kM);
  now += SProgressFigures::kRefreshMs;
  EXPECT_TRUE(figures.Advance(kM));
  EXPECT_EQ(std::string(figures.Text().c_str()), "1024K (4.0M/s)");
}

}  // namespace
