/*
 * Checks SThread's start rules using a worker that blocks in Run until released. A second Start
 * while the thread runs returns true but starts nothing. An object whose run has ended can be
 * started again. The worker's counters record how many runs and completed finishes took place.
 */
#include "net/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs until released; counts runs and completions.
class GateThread : public SThread {
 public:
  // Releases the worker before joining, so a test that stops before its own Release cannot hang in
  // the destructor.
  ~GateThread() override {
    Release();
    Join();
  }
  void Run() override {
    ++runs;
    onWorker = OnWorkerThread();
    while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Finished(bool completed) override {
    if (completed) ++completions;
  }
  void Release() { released = true; }

  std::atomic<int> runs{0};
  std::atomic<int> completions{0};
  std::atomic<bool> released{false};
  std::atomic<bool> onWorker{false};
};

TEST(SThreadTest, StartWhileRunningStartsNoSecondThread) {
  GateThread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Start());
  EXPECT_FALSE(thread.OnWorkerThread());
  thread.Release();
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(1, thread.runs.load());
  EXPECT_EQ(1, thread.completions.load());
  EXPECT_TRUE(thread.onWorker.load());
}

TEST(SThreadTest, StartsAgainAfterItsRunEnded) {
  GateThread thread;
  // Released up front so that each run returns at once and the IsRunning poll sees it end before
  // the next Start.
  thread.Release();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(thread.Start());
    while (thread.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread.Join();
  EXPECT_EQ(3, thread.runs.load());
  EXPECT_EQ(3, thread.completions.load());
}

}  // namespace
