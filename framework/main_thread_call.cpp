/*
 * Runs a function on the main thread for a worker. The call travels as an event, and the worker
 * blocks on shared state until that state records an outcome. CallState is shared by the worker
 * and the event, so it outlives whichever side finishes first. Its phase goes from pending to
 * running to done, or from pending to dropped when the event dies undelivered or the worker stops
 * waiting.
 */
#include "framework/main_thread_call.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/event_queue.h"

namespace {

enum class Phase { kPending, kRunning, kDone, kDropped };

struct CallState {
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::kPending;
  bool answer = false;
  std::function<bool()> call;
};

class CallEvent : public SEvent {
 public:
  explicit CallEvent(std::shared_ptr<CallState> state)
      : SEvent(nullptr, 0), m_state(std::move(state)) {}

  // Discarded without delivery: the worker must not wait for ever.
  ~CallEvent() override { Settle(Phase::kPending, Phase::kDropped); }

  void Deliver() override {
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      // Only a dropped call gets here: its worker has already returned, so the call must not run.
      if (m_state->phase != Phase::kPending) return;
      m_state->phase = Phase::kRunning;
    }
    bool answer = m_state->call();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->answer = answer;
    m_state->phase = Phase::kDone;
    m_state->changed.notify_all();
  }

 private:
  void Settle(Phase from, Phase to) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->phase != from) return;
    m_state->phase = to;
    m_state->changed.notify_all();
  }

  std::shared_ptr<CallState> m_state;
};

}  // namespace

bool CallOnMainThread(const std::function<bool()>& call, const std::atomic<bool>& stop,
                      bool* answer) {
  auto state = std::make_shared<CallState>();
  state->call = call;
  SEventQueue::Get().Post(std::make_unique<CallEvent>(state));
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    if (state->phase == Phase::kDone) {
      *answer = state->answer;
      return true;
    }
    if (state->phase == Phase::kDropped) return false;
    if (stop.load()) {
      // Only a pending call is marked dropped. A call already running is left to finish on its
      // own, and its answer is never read.
      if (state->phase == Phase::kPending) state->phase = Phase::kDropped;
      return false;
    }
    // The stop flag has no way to signal this wait; look at it now and then.
    state->changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}
