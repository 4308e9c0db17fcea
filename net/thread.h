// SThread: one worker thread per object, running the object's Run().
//
// Start() launches Run() on a new thread; when Run() returns the thread calls
// Finished(true) and clears the running flag. One object runs one thread at
// a time; it may be started again once the previous run has ended.
//
// There is no forced termination: a thread killed in the middle of a lock
// (the event queue's, the heap's) would leave that lock held for ever.
// Kill() asks the work to stop (derived classes override it, a connection
// aborts its transfer) and Join() waits for the thread to end. The most
// derived class must stop and join its thread in its own destructor, before
// its members go away (see SNetConnection::StopThread).
#ifndef ORVA_NET_THREAD_H_
#define ORVA_NET_THREAD_H_

#include <atomic>
#include <cstdint>

class SThread {
 public:
  SThread() = default;
  SThread(const SThread&) = delete;
  SThread& operator=(const SThread&) = delete;
  // Waits for a thread that still runs; see the note above.
  virtual ~SThread();

  // Starts the thread unless it runs already. False when the thread could
  // not be created (nothing runs then); true when it runs.
  bool Start();
  // Asks the work to stop; the base class has no way to and does nothing.
  virtual void Kill() {}
  // The work, on the worker thread.
  virtual void Run() {}
  // Called on the worker thread after Run() has returned.
  virtual void Finished(bool completed) { (void)completed; }

  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  // Waits until the thread has ended and releases it; returns at once when
  // no thread was started. Never call it from the worker itself.
  void Join();
  // Whether the calling thread is this object's worker.
  bool OnWorkerThread() const;

  // The thread routine; public only for the platform start-up code.
  static void ThreadMain(SThread* thread);

 private:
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

#endif  // ORVA_NET_THREAD_H_
