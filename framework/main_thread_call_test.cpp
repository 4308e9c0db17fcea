/*
 * Tests that calls posted from worker threads run on the main thread and report their answers. It
 * also tests that a discarded or stopped call neither runs nor keeps its worker waiting. The
 * fixture marks the test thread as the main thread and empties the shared queue around each test,
 * so no event from one test runs in another.
 */
#include "framework/main_thread_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/event_queue.h"

namespace {

class MainThreadCallTest : public testing::Test {
 protected:
  void SetUp() override {
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
  }
  void TearDown() override { SEventQueue::Get().Discard(); }

  std::atomic<bool> m_stop{false};
};

TEST_F(MainThreadCallTest, CallsFromWorkersRunOnTheMainThreadAndAnswer) {
  SEventQueue& queue = SEventQueue::Get();
  std::atomic<int> finished{0};
  std::vector<int> ranOnMain;
  std::vector<int> answers(4, -1);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] {
      bool answer = false;
      bool ran = CallOnMainThread(
          [&, i] {
            ranOnMain.push_back(queue.OnMainThread() ? i : -1);
            return i % 2 == 0;
          },
          m_stop, &answer);
      // The value -2 marks an abandoned call, so a lost answer fails the comparison below instead
      // of reading as false.
      answers[i] = ran ? answer : -2;
      ++finished;
    });
  }
  while (finished < 4) {
    queue.WaitForEvents(50);
    queue.Drain();
  }
  for (auto& w : workers) w.join();
  ASSERT_EQ(ranOnMain.size(), 4u);
  for (int v : ranOnMain) EXPECT_GE(v, 0);
  // Even workers answer true and odd workers answer false, so by worker index the answers are 1,
  // 0, 1, 0.
  EXPECT_EQ(answers, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(MainThreadCallTest, AbandonedCallsNeverRunAndTheirWaitEnds) {
  struct Case {
    const char* name;
    bool discard;  // the event queue drops the call's event
    bool stop;     // the connection is being destroyed
  };
  const Case cases[] = {{"discarded undelivered", true, false}, {"stopped before it ran", false, true}};
  SEventQueue& queue = SEventQueue::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_stop = false;
    std::atomic<bool> ran{false};
    bool answer = false;
    bool delivered = true;
    std::thread worker([&] {
      delivered = CallOnMainThread(
          [&] {
            ran = true;
            return true;
          },
          m_stop, &answer);
    });
    while (queue.Count() == 0) queue.WaitForEvents(10);
    if (c.discard) queue.Discard();
    if (c.stop) m_stop = true;
    worker.join();  // would hang if an abandoned call left its caller waiting
    queue.Drain();  // a stopped call's event is still queued: it must not run
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(ran.load());
  }
}

}  // namespace
