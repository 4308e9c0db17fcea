/*
 * Exercises the process-wide SEventQueue, which every test shares: the fixture makes the test
 * thread the main thread and empties the queue before and after each test. SRecorder logs each
 * delivered command and first parameter, and can post again during delivery to show that a drain
 * delivers only the events queued when it began. SFlagEvent reports deliveries, clean-ups and
 * destructions through counters owned by the test, so each path through Post and Discard can be
 * counted. The last test checks that a wait ends for a post from another thread and for Wake.
 */
#include "framework/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Records the commands it receives; a command listed in `repost` posts
// command + 1 while it is being delivered.
class SRecorder : public SCommandTarget {
 public:
  void HandleCommand(uint32_t command, int32_t param1, int32_t) override {
    seen.push_back(command);
    params.push_back(param1);
    // The new event lands behind everything already queued, so the drain in progress leaves it for
    // the next one.
    if (command == repost) SEventQueue::Get().PostCommand(this, command + 1);
  }
  std::vector<uint32_t> seen;
  std::vector<int32_t> params;
  uint32_t repost = 0;
};

class SFlagEvent : public SEvent {
 public:
  SFlagEvent(bool queued, bool mayQueue, int* cleanUps, int* deliveries, int* destroyed)
      : SEvent(nullptr, 0), m_queued(queued), m_mayQueue(mayQueue), m_cleanUps(cleanUps),
        m_deliveries(deliveries), m_destroyed(destroyed) {
    // Asking for clean-up makes refused and discarded events run BeforeDelivery, which m_cleanUps
    // then shows.
    SetWantsCleanUp(true);
  }
  // Counting destruction shows whether Post or Discard has disposed of the event.
  ~SFlagEvent() override { ++*m_destroyed; }
  void Deliver() override { ++*m_deliveries; }
  bool ShouldBeQueued() const override { return m_queued; }
  bool MayBeQueuedNow() const override { return m_mayQueue; }
  void BeforeDelivery() override { ++*m_cleanUps; }

 private:
  bool m_queued, m_mayQueue;
  int *m_cleanUps, *m_deliveries, *m_destroyed;
};

class EventQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    // Takes a wake that an earlier test left (a request to quit, a worker
    // that ended), so each wait here ends for this test's own reason.
    SEventQueue::Get().WaitForEvents(0);
  }
  void TearDown() override { SEventQueue::Get().Discard(); }
};

TEST_F(EventQueueTest, DrainDeliversInPostedOrderAndOnlyWhatWasQueued) {
  SRecorder recorder;
  recorder.repost = FourCC("ask ");
  SEventQueue& queue = SEventQueue::Get();
  queue.PostCommand(&recorder, FourCC("_run"), 1);
  queue.PostCommand(&recorder, FourCC("ask "), 2);
  queue.PostCommand(&recorder, 60006, 3);
  queue.Drain();
  EXPECT_EQ(recorder.seen, (std::vector<uint32_t>{FourCC("_run"), FourCC("ask "), 60006}));
  EXPECT_EQ(recorder.params, (std::vector<int32_t>{1, 2, 3}));
  // The event posted during delivery waits for the next drain.
  EXPECT_EQ(queue.Count(), 1);
  queue.Drain();
  EXPECT_EQ(recorder.seen.back(), FourCC("ask ") + 1);
  EXPECT_EQ(queue.Count(), 0);
}

TEST_F(EventQueueTest, DrainOffTheMainThreadDeliversNothing) {
  SRecorder recorder;
  SEventQueue::Get().PostCommand(&recorder, 1);
  // Drain on a thread that is not the main thread returns at once, so the event stays queued.
  std::thread([] { SEventQueue::Get().Drain(); }).join();
  EXPECT_TRUE(recorder.seen.empty());
  EXPECT_EQ(SEventQueue::Get().Count(), 1);
}

TEST_F(EventQueueTest, PostHonoursTheEventsOwnRules) {
  struct Case {
    bool queued, mayQueue;
    int countAfterPost, deliveriesAfterPost, cleanUpsAfterPost, destroyedAfterPost;
  } cases[] = {
      {true, true, 1, 0, 0, 0},    // queued, waits for a drain
      {false, true, 0, 1, 0, 1},   // delivered at once
      {true, false, 0, 0, 1, 1},   // refused: cleaned up and destroyed
  };
  // Second case: ShouldBeQueued is false, so Post delivers the event and destroys it without
  // clean-up. Third case: MayBeQueuedNow is false, so Post runs the clean-up and destroys the
  // event without delivering it.
  for (const Case& c : cases) {
    int cleanUps = 0, deliveries = 0, destroyed = 0;
    SEventQueue::Get().Post(
        std::make_unique<SFlagEvent>(c.queued, c.mayQueue, &cleanUps, &deliveries, &destroyed));
    EXPECT_EQ(SEventQueue::Get().Count(), c.countAfterPost);
    EXPECT_EQ(deliveries, c.deliveriesAfterPost);
    EXPECT_EQ(cleanUps, c.cleanUpsAfterPost);
    EXPECT_EQ(destroyed, c.destroyedAfterPost);
    SEventQueue::Get().Discard();  // before the counters go out of scope
  }
}

TEST_F(EventQueueTest, DiscardCleansUpAndDestroysWithoutDelivering) {
  int cleanUps = 0, deliveries = 0, destroyed = 0;
  for (int i = 0; i < 3; ++i) {
    SEventQueue::Get().Post(
        std::make_unique<SFlagEvent>(true, true, &cleanUps, &deliveries, &destroyed));
  }
  SEventQueue::Get().Discard();
  EXPECT_EQ(SEventQueue::Get().Count(), 0);
  EXPECT_EQ(cleanUps, 3);
  EXPECT_EQ(deliveries, 0);
  EXPECT_EQ(destroyed, 3);
}

TEST_F(EventQueueTest, WaitWakesOnPostFromAnotherThreadAndOnWake) {
  SEventQueue& queue = SEventQueue::Get();
  SRecorder recorder;
  std::atomic<int> hookCalls{0};
  queue.SetWakeHook([&] { ++hookCalls; });
  std::thread poster([&] { queue.PostCommand(&recorder, 7); });
  // The wait also ends at once if the poster has already queued its event, since the predicate
  // checks for a non-empty queue.
  EXPECT_TRUE(queue.WaitForEvents(-1));
  poster.join();
  // Post calls the hook once, after it links the event.
  EXPECT_EQ(hookCalls, 1);
  // The hook captures hookCalls by reference, so it must go before hookCalls goes out of scope.
  queue.SetWakeHook(nullptr);
  // An empty queue leaves Wake as the only way for the next wait to end.
  queue.Drain();
  std::thread waker([&] { queue.Wake(); });
  // Wake sets the woken flag, so the wait ends even if the waker runs first; with the queue empty,
  // the wait answers false.
  EXPECT_FALSE(queue.WaitForEvents(-1));
  waker.join();
}

}  // namespace
