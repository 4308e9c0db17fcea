#include "framework/thread.h"

#include <utility>

#include "framework/event_queue.h"

SThread::~SThread() { Join(); }

bool SThread::Start(std::function<void()> work) {
  if (IsRunning()) return true;
  // A previous run has ended; release its thread before starting another.
  Join();
  m_work = std::move(work);
  m_running.store(true, std::memory_order_release);
  if (!thread_platform::Start(this, &m_handle)) {
    m_running.store(false, std::memory_order_release);
    m_work = nullptr;
    return false;
  }
  m_hasHandle = true;
  return true;
}

void SThread::Join() {
  if (!m_hasHandle) return;
  thread_platform::Join(m_handle);
  m_hasHandle = false;
  m_handle = 0;
}

bool SThread::OnWorkerThread() const {
  return IsRunning() && m_workerId.load() == thread_platform::CurrentId();
}

void SThread::ThreadMain(SThread* thread) {
  thread->m_workerId.store(thread_platform::CurrentId());
  if (thread->m_work) thread->m_work();
  thread->m_workerId.store(0);
  thread->m_running.store(false, std::memory_order_release);
  // A main thread waiting for this run to end (a transfer window) looks at
  // the running flag when it wakes; the owner may be joining by now.
  SEventQueue::Get().Wake();
}
