// SEventQueue: posted events, delivered on the main thread.
//
// The queue is a list guarded by one mutex. The mutex is held only to link or
// unlink an event, never while an event is delivered or destroyed, so a
// delivery (or an event's destructor) may post further events without
// deadlocking. A condition variable lets the main thread sleep until a post
// arrives; the wake hook lets a toolkit with its own wait (a Windows message
// loop) be woken as well.
#include "framework/event_queue.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

void SEvent::Deliver() {
  if (m_target != nullptr) m_target->HandleCommand(m_command, m_param1, m_param2);
}

struct SEventQueue::Impl {
  mutable std::mutex mutex;
  std::condition_variable posted;
  std::list<std::unique_ptr<SEvent>> events;
  std::thread::id mainThread = std::this_thread::get_id();
  std::function<void()> wakeHook;
  // Set by Wake() and consumed by the next wait, so a wake that comes before
  // the wait is not lost.
  bool woken = false;
};

SEventQueue::SEventQueue() : m_impl(std::make_unique<Impl>()) {}

SEventQueue& SEventQueue::Get() {
  // Never destroyed: worker threads may still post while the process ends.
  static SEventQueue* queue = new SEventQueue();
  return *queue;
}

void SEventQueue::Post(std::unique_ptr<SEvent> event) {
  if (!event) return;
  if (!event->ShouldBeQueued()) {
    event->Deliver();
    return;
  }
  if (!event->MayBeQueuedNow()) {
    if (event->WantsCleanUp()) event->BeforeDelivery();
    return;  // destroyed here, outside the lock
  }
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->events.push_back(std::move(event));
    hook = m_impl->wakeHook;
  }
  m_impl->posted.notify_all();
  if (hook) hook();
}

void SEventQueue::PostCommand(SCommandTarget* target, uint32_t command, int32_t param1,
                              int32_t param2) {
  Post(std::make_unique<SEvent>(target, command, param1, param2));
}

void SEventQueue::Drain() {
  if (!OnMainThread()) return;
  int pending = Count();
  for (int i = 0; i < pending; ++i) {
    std::unique_ptr<SEvent> event;
    {
      std::lock_guard<std::mutex> lock(m_impl->mutex);
      if (m_impl->events.empty()) break;
      event = std::move(m_impl->events.front());
      m_impl->events.pop_front();
    }
    event->BeforeDelivery();
    event->Deliver();
  }
}

void SEventQueue::Discard() {
  std::list<std::unique_ptr<SEvent>> doomed;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    doomed.swap(m_impl->events);
  }
  for (auto& event : doomed) {
    if (event->WantsCleanUp()) event->BeforeDelivery();
  }
  // The events are destroyed here, outside the lock.
}

int SEventQueue::Count() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return static_cast<int>(m_impl->events.size());
}

void SEventQueue::SetMainThread() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->mainThread = std::this_thread::get_id();
}

bool SEventQueue::OnMainThread() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->mainThread == std::this_thread::get_id();
}

void SEventQueue::SetWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->wakeHook = std::move(hook);
}

bool SEventQueue::WaitForEvents(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  auto ready = [&] { return !m_impl->events.empty() || m_impl->woken; };
  if (timeoutMs < 0) {
    m_impl->posted.wait(lock, ready);
  } else {
    m_impl->posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  m_impl->woken = false;
  return !m_impl->events.empty();
}

void SEventQueue::Wake() {
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->woken = true;
  }
  m_impl->posted.notify_all();
}
