// SThread: one worker thread that runs a piece of work handed to Start().
//
// The thread runs the work and then clears its running flag. One object runs
// one thread at a time; it may be started again once the previous run has
// ended. SThread is a member of the object whose work it runs, never a base
// class: the owner declares it after everything the work touches, so that it
// is destroyed (and its thread joined) first, and the owner's destructor asks
// the work to end before that happens (see SNetConnection).
//
// There is no forced termination: a thread killed in the middle of a lock
// (the event queue's, the heap's) would leave that lock held for ever. The
// owner makes the work return (a connection aborts its transfer) and the
// thread is joined.
#ifndef ORVA_FRAMEWORK_THREAD_H_
#define ORVA_FRAMEWORK_THREAD_H_

#include <atomic>
#include <cstdint>
#include <functional>

class SThread {
 public:
  SThread() = default;
  SThread(const SThread&) = delete;
  SThread& operator=(const SThread&) = delete;
  // Waits for a thread that still runs: its owner must have made it return.
  ~SThread();

  // Runs `work` on a new thread unless a thread runs already (then `work` is
  // dropped). False when the thread could not be created (nothing runs then);
  // true when a thread runs.
  bool Start(std::function<void()> work);

  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  // Waits until the thread has ended and releases it; returns at once when
  // no thread was started. Never call it from the worker itself.
  void Join();
  // Whether the calling thread is this object's worker.
  bool OnWorkerThread() const;

  // The thread routine; public only for the platform start-up code.
  static void ThreadMain(SThread* thread);

 private:
  std::function<void()> m_work;
  std::atomic<bool> m_running{false};
  bool m_hasHandle = false;
  uintptr_t m_handle = 0;
  std::atomic<uintptr_t> m_workerId{0};
};

// Implemented per platform (thread_posix.cpp, thread_win32.cpp).
namespace thread_platform {
// Starts a thread running SThread::ThreadMain(thread); false on failure.
bool Start(SThread* thread, uintptr_t* handle);
// Waits for the thread and releases its handle.
void Join(uintptr_t handle);
// An identifier of the calling thread, never 0.
uintptr_t CurrentId();
}  // namespace thread_platform

#endif  // ORVA_FRAMEWORK_THREAD_H_
