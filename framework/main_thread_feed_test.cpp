/*
 * Tests SMainThreadFeed with a real worker thread and the shared event queue, with the test thread
 * acting as the main thread. The fixture's worker takes blocks, writes a three-byte header and the
 * block's index as text, pushes only the text, then flushes. The test pumps the queue until the
 * worker is done, so every delivery runs on the test thread. The checks cover ordered delivery,
 * the bound of kMaxBlocks blocks, no nested consumer calls, each early end and direct mode.
 */
#include "framework/main_thread_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/event_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

class MainThreadFeedTest : public testing::Test {
 protected:
  void SetUp() override {
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
  }
  // A worker still running may be blocked in TakeBlock or Flush; closing the feed ends those waits
  // so the join cannot hang.
  void TearDown() override {
    if (m_worker.joinable()) {
      m_feed.Close();
      m_worker.join();
    }
    SEventQueue::Get().Discard();
  }

  // A worker that pushes `blocks` blocks, block i holding `i` as text, then
  // flushes; counts the blocks it got and notes when a take failed.
  void StartWorker(int blocks) {
    m_worker = std::thread([this, blocks] {
      for (int i = 0; i < blocks; ++i) {
        bool outOfMemory = false;
        SMainThreadFeed::Block block = m_feed.TakeBlock(&outOfMemory);
        // A null block means the feed is closed or memory ran out; the end-of-feed cases expect
        // this.
        if (!block) {
          m_takeFailed = true;
          break;
        }
        ++m_taken;
        std::string text = std::to_string(i);
        // Each block starts after a header of 3 bytes the consumer must not see.
        std::memcpy(block.get(), "hdr", 3);
        std::memcpy(block.get() + 3, text.data(), text.size());
        m_feed.Push(std::move(block), 3, static_cast<int>(text.size()));
      }
      // Flush returns once every pushed block was consumed or the feed closed, so m_done means the
      // consumer has seen all it will.
      m_feed.Flush();
      m_done = true;
    });
  }

  // Delivers events until `done` holds or 10 s have passed.
  template <typename Done>
  bool PumpUntil(Done done) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      SEventQueue::Get().WaitForEvents(10);
      SEventQueue::Get().Drain();
    }
    return true;
  }

  SMainThreadFeed m_feed;
  std::thread m_worker;
  std::atomic<int> m_taken{0};
  std::atomic<bool> m_takeFailed{false};
  std::atomic<bool> m_done{false};
  std::vector<std::string> m_seen;
  int m_refusals = 0;
};

TEST_F(MainThreadFeedTest, DeliversEveryBlockInOrderOnTheMainThread) {
  bool offMain = false;
  m_feed.Open(
      [&](const char* bytes, int count) {
        if (!SEventQueue::Get().OnMainThread()) offMain = true;
        m_seen.emplace_back(bytes, count);
        return true;
      },
      [&] { ++m_refusals; }, false);
  StartWorker(100);
  ASSERT_TRUE(PumpUntil([&] { return m_done.load(); }));
  m_worker.join();
  ASSERT_EQ(100u, m_seen.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(std::to_string(i), m_seen[i]);
  EXPECT_FALSE(offMain);
  EXPECT_EQ(0, m_refusals);
  EXPECT_FALSE(m_takeFailed);
}

TEST_F(MainThreadFeedTest, WorkerWaitsOnceAllBlocksAreWithTheMainThread) {
  // The comma operator stores the block, then answers true.
  m_feed.Open([&](const char* bytes, int count) { return m_seen.emplace_back(bytes, count), true; }, [] {}, false);
  StartWorker(3 * SMainThreadFeed::kMaxBlocks);
  // Nothing is delivered yet: the worker gets kMaxBlocks blocks and waits.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (m_taken < SMainThreadFeed::kMaxBlocks && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Nobody drains the queue here, so the worker must stop at kMaxBlocks taken; the pause lets a
  // wrongly allowed extra take show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(SMainThreadFeed::kMaxBlocks, m_taken.load());
  ASSERT_TRUE(PumpUntil([&] { return m_done.load(); }));
  m_worker.join();
  EXPECT_EQ(static_cast<size_t>(3 * SMainThreadFeed::kMaxBlocks), m_seen.size());
}

TEST_F(MainThreadFeedTest, ConsumerInANestedLoopGetsNoBlockBeforeItReturns) {
  int depth = 0;
  int deepest = 0;
  m_feed.Open(
      [&](const char* bytes, int count) {
        ++depth;
        deepest = std::max(deepest, depth);
        // Only the first call nests: it pumps until the worker holds all 16 blocks, so delivery
        // events arrive while this call is still running.
        if (m_seen.empty()) {
          // A modal window inside the listener: events keep coming while the
          // worker fills every block.
          PumpUntil([&] { return m_taken == SMainThreadFeed::kMaxBlocks; });
          for (int i = 0; i < 5; ++i) {
            SEventQueue::Get().WaitForEvents(5);
            SEventQueue::Get().Drain();
          }
        }
        m_seen.emplace_back(bytes, count);
        --depth;
        return true;
      },
      [] {}, false);
  StartWorker(30);
  ASSERT_TRUE(PumpUntil([&] { return m_done.load(); }));
  m_worker.join();
  // A delivery that arrives during the nested loop finds one already running and returns at once,
  // so the depth never passes 1.
  EXPECT_EQ(1, deepest);
  ASSERT_EQ(30u, m_seen.size());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(std::to_string(i), m_seen[i]);
}

TEST_F(MainThreadFeedTest, EndsWithoutDeliveringTheRest) {
  struct Case {
    const char* name;
    int refuseAt;     // the consumer refuses this block (-1: never)
    bool closeEarly;  // the main thread closes the feed after block 2
    bool discard;     // the event queue drops the pending deliveries
    size_t seen;      // blocks the consumer got
    int refusals;
  };
  // Refusing block 3 (the fourth) stops at four seen with one refusal. Closing inside the third
  // call stops at three without a refusal. Discarding the first delivery event closes the feed
  // before anything is seen.
  const Case cases[] = {
      {"refused block", 3, false, false, 4, 1},
      {"closed by an abort", -1, true, false, 3, 0},
      {"deliveries discarded", -1, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_seen.clear();
    m_refusals = 0;
    m_taken = 0;
    m_takeFailed = false;
    m_done = false;
    m_feed.Open(
        [&](const char* bytes, int count) {
          m_seen.emplace_back(bytes, count);
          if (c.closeEarly && m_seen.size() == 3) m_feed.Close();
          return static_cast<int>(m_seen.size()) - 1 != c.refuseAt;
        },
        [&] { ++m_refusals; }, false);
    StartWorker(1000);
    if (c.discard) {
      while (SEventQueue::Get().Count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      SEventQueue::Get().Discard();
    }
    ASSERT_TRUE(PumpUntil([&] { return m_done.load(); }));
    m_worker.join();
    EXPECT_EQ(c.seen, m_seen.size());
    EXPECT_EQ(c.refusals, m_refusals);
    // The worker's waits ended and it was told to stop.
    EXPECT_TRUE(m_takeFailed);
    EXPECT_TRUE(m_feed.IsClosed());
  }
}

TEST_F(MainThreadFeedTest, DirectFeedCallsTheConsumerAtOnce) {
  // The consumer keeps every block but refuses the second, when the size reaches 2. The feed then
  // closes, so TakeBlock returns null before "three" is pushed.
  m_feed.Open([&](const char* bytes, int count) { return m_seen.emplace_back(bytes, count), m_seen.size() < 2; },
              [&] { ++m_refusals; }, true);
  for (const char* text : {"one", "two", "three"}) {
    bool outOfMemory = false;
    SMainThreadFeed::Block block = m_feed.TakeBlock(&outOfMemory);
    if (!block) break;
    std::memcpy(block.get(), text, std::strlen(text));
    m_feed.Push(std::move(block), 0, static_cast<int>(std::strlen(text)));
  }
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), m_seen);
  EXPECT_EQ(1, m_refusals);
  // Direct mode posts no event; each consumer call happened inside Push on this thread.
  EXPECT_EQ(0, SEventQueue::Get().Count());
}

}  // namespace
