#include "framework/main_thread_feed.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "framework/event_queue.h"

struct SMainThreadFeed::State {
  struct Queued {
    Block block;
    int offset = 0;
    int count = 0;
  };

  // Ends the feed: queued blocks go back to the free list undelivered.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
      for (Queued& queued : queue) freeBlocks.push_back(std::move(queued.block));
      queue.clear();
    }
    changed.notify_all();
  }

  // Under the lock: whether queued blocks need a delivery event that nobody
  // has posted yet (none waits in the event queue and none runs); if so,
  // the caller posts one once it has let go of the lock.
  bool ClaimDelivery() {
    if (closed || queue.empty() || deliveryPosted || delivering) return false;
    deliveryPosted = true;
    return true;
  }

  // Set before the worker starts, read-only afterwards.
  Consumer consumer;
  std::function<void()> onRefused;
  bool direct = false;
  // Set on the main thread when the feed's owner goes away or opens a new
  // feed; from then on the refusal handler (which reaches into the owner)
  // is never called.
  std::atomic<bool> ownerGone{false};

  std::mutex mutex;
  // A block came back, the queue emptied, a delivery ended or the feed closed.
  std::condition_variable changed;
  std::deque<Queued> queue;
  std::vector<Block> freeBlocks;
  int allocated = 0;
  bool closed = false;
  bool deliveryPosted = false;  // a delivery event waits in the event queue
  bool delivering = false;      // a delivery event runs (the consumer may be busy)
};

// Delivers queued blocks on the main thread, oldest first. One event serves
// many blocks: the worker posts one only when none is pending, so the main
// thread is not woken for every block. An event hands over at most
// kMaxBlocks blocks and then posts its successor, so that other events
// (a Cancel button) are not starved by a fast sender. An event delivered
// while the consumer is still busy with an earlier block (a nested event
// loop) does nothing: the running delivery carries on once the consumer has
// returned.
class SMainThreadFeed::DeliveryEvent : public SEvent {
 public:
  explicit DeliveryEvent(std::shared_ptr<State> state) : SEvent(nullptr, 0), m_state(std::move(state)) {}

  // Discarded without delivery: the consumer would miss blocks, so no later
  // block may reach it either.
  ~DeliveryEvent() override {
    if (!m_delivered) m_state->Close();
  }

  void Deliver() override {
    m_delivered = true;
    State& s = *m_state;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.deliveryPosted = false;
      if (s.delivering) return;
      s.delivering = true;
    }
    for (int delivered = 0;; ++delivered) {
      State::Queued item;
      bool postNext = false;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (delivered < kMaxBlocks && !s.closed && !s.queue.empty()) {
          item = std::move(s.queue.front());
          s.queue.pop_front();
        } else {
          s.delivering = false;
          postNext = s.ClaimDelivery();
        }
      }
      if (!item.block) {
        s.changed.notify_all();
        if (postNext) SEventQueue::Get().Post(std::make_unique<DeliveryEvent>(m_state));
        return;
      }
      // `item` owns the block for the whole call, whatever the consumer
      // destroys meanwhile.
      if (!s.consumer(item.block.get() + item.offset, item.count)) {
        // The error must be recorded before the worker can see the feed
        // closed and report its end.
        if (!s.ownerGone.load()) s.onRefused();
        s.Close();
      }
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.freeBlocks.push_back(std::move(item.block));
      }
      s.changed.notify_all();
    }
  }

 private:
  std::shared_ptr<State> m_state;
  bool m_delivered = false;
};

SMainThreadFeed::~SMainThreadFeed() {
  if (!m_state) return;
  m_state->ownerGone = true;
  m_state->Close();
}

void SMainThreadFeed::Open(Consumer consumer, std::function<void()> onRefused, bool direct) {
  if (m_state) {
    m_state->ownerGone = true;
    m_state->Close();
  }
  m_state = std::make_shared<State>();
  m_state->consumer = std::move(consumer);
  m_state->onRefused = std::move(onRefused);
  m_state->direct = direct;
}

SMainThreadFeed::Block SMainThreadFeed::TakeBlock(bool* outOfMemory) {
  if (!m_state) return nullptr;
  State& s = *m_state;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (s.closed) return nullptr;
    if (!s.freeBlocks.empty()) {
      Block block = std::move(s.freeBlocks.back());
      s.freeBlocks.pop_back();
      return block;
    }
    if (s.allocated < kMaxBlocks) {
      ++s.allocated;
      lock.unlock();
      Block block(new (std::nothrow) char[kBlockSize]);
      if (!block) {
        lock.lock();
        --s.allocated;
        *outOfMemory = true;
      }
      return block;
    }
    // Every block waits for the main thread: make sure it knows.
    if (s.ClaimDelivery()) {
      lock.unlock();
      SEventQueue::Get().Post(std::make_unique<DeliveryEvent>(m_state));
      lock.lock();
      continue;
    }
    s.changed.wait(lock);
  }
}

void SMainThreadFeed::Push(Block block, int offset, int count) {
  if (!m_state) return;
  State& s = *m_state;
  if (s.direct) {
    if (!IsClosed() && !s.consumer(block.get() + offset, count)) {
      s.onRefused();
      s.Close();
    }
    GiveBack(std::move(block));
    return;
  }
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.closed) {
      s.freeBlocks.push_back(std::move(block));
      return;
    }
    s.queue.push_back(State::Queued{std::move(block), offset, count});
    // Blocks gather until half of them are queued, or until the worker
    // would wait (Notify, TakeBlock, Flush).
    if (static_cast<int>(s.queue.size()) >= kMaxBlocks / 2) post = s.ClaimDelivery();
  }
  if (post) SEventQueue::Get().Post(std::make_unique<DeliveryEvent>(m_state));
}

void SMainThreadFeed::GiveBack(Block block) {
  if (!m_state || !block) return;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->freeBlocks.push_back(std::move(block));
  }
  m_state->changed.notify_all();
}

void SMainThreadFeed::Notify() {
  if (!m_state) return;
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    post = m_state->ClaimDelivery();
  }
  if (post) SEventQueue::Get().Post(std::make_unique<DeliveryEvent>(m_state));
}

void SMainThreadFeed::Flush() {
  if (!m_state) return;
  State& s = *m_state;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.ClaimDelivery()) {
    lock.unlock();
    SEventQueue::Get().Post(std::make_unique<DeliveryEvent>(m_state));
    lock.lock();
  }
  s.changed.wait(lock, [&] { return s.closed || (s.queue.empty() && !s.delivering); });
}

void SMainThreadFeed::Close() {
  if (m_state) m_state->Close();
}

bool SMainThreadFeed::IsClosed() const {
  if (!m_state) return true;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->closed;
}
