#include "framework/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Work that runs until released and counts its runs. The thread is the last
// member, so it is joined before the counters go.
class Gate {
 public:
  ~Gate() { Release(); }
  bool Start() {
    return thread.Start([this] {
      ++runs;
      onWorker = thread.OnWorkerThread();
      while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  void Release() { released = true; }

  std::atomic<int> runs{0};
  std::atomic<bool> released{false};
  std::atomic<bool> onWorker{false};
  SThread thread;
};

TEST(SThreadTest, StartWhileRunningStartsNoSecondThread) {
  Gate gate;
  ASSERT_TRUE(gate.Start());
  EXPECT_TRUE(gate.thread.IsRunning());
  EXPECT_TRUE(gate.Start());
  EXPECT_FALSE(gate.thread.OnWorkerThread());
  gate.Release();
  gate.thread.Join();
  EXPECT_FALSE(gate.thread.IsRunning());
  EXPECT_EQ(1, gate.runs.load());
  EXPECT_TRUE(gate.onWorker.load());
}

TEST(SThreadTest, StartsAgainAfterItsRunEnded) {
  Gate gate;
  gate.Release();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(gate.Start());
    while (gate.thread.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  gate.thread.Join();
  EXPECT_EQ(3, gate.runs.load());
}

}  // namespace
