// SEventQueue: the queue of posted events that the main thread delivers.
//
// Any thread may post; only the main thread delivers. One critical section
// guards the queue and its count, held only to link or unlink an event, so a
// delivery may post further events. Draining delivers only the events that
// were queued when it began, so an event that posts another cannot starve the
// message pump.
#ifndef ORVA_FRAMEWORK_EVENT_QUEUE_H_
#define ORVA_FRAMEWORK_EVENT_QUEUE_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/commands.h"


// Receives commands: four-character codes or numbers (60006 quit, ...).
class SCommandTarget {
 public:
  virtual ~SCommandTarget() = default;
  virtual void HandleCommand(uint32_t command, int32_t param1, int32_t param2) = 0;
};

// A posted event. The default delivers a command to its target.
class SEvent {
 public:
  SEvent(SCommandTarget* target, uint32_t command, int32_t param1 = 0, int32_t param2 = 0)
      : m_target(target), m_command(command), m_param1(param1), m_param2(param2) {}
  virtual ~SEvent() = default;

  virtual void Deliver();
  // Whether the event goes into the queue (true) or is delivered at once.
  virtual bool ShouldBeQueued() const { return true; }
  // Whether the event may be queued now; one that may not is destroyed.
  virtual bool MayBeQueuedNow() const { return true; }
  // Clean-up run before delivery or disposal, for events that ask for it.
  virtual void BeforeDelivery() {}
  bool WantsCleanUp() const { return m_wantsCleanUp; }
  void SetWantsCleanUp(bool on) { m_wantsCleanUp = on; }

  SCommandTarget* target() const { return m_target; }
  uint32_t command() const { return m_command; }
  int32_t param1() const { return m_param1; }
  int32_t param2() const { return m_param2; }

 private:
  SCommandTarget* m_target;
  uint32_t m_command;
  int32_t m_param1;
  int32_t m_param2;
  bool m_wantsCleanUp = false;
};

class SEventQueue {
 public:
  // The process-wide queue.
  static SEventQueue& Get();

  // Queues the event when it says so, otherwise delivers it at once; an event
  // that may not be queued now is destroyed. Safe from any thread.
  void Post(std::unique_ptr<SEvent> event);
  void PostCommand(SCommandTarget* target, uint32_t command, int32_t param1 = 0,
                   int32_t param2 = 0);
  // Delivers the events queued when draining began, oldest first. Main thread
  // only; elsewhere it does nothing.
  void Drain();
  // Destroys every queued event (running the clean-up of those that ask).
  void Discard();
  int Count() const;

  // The thread that delivers events; set by the application frame at start-up
  // (the thread that first calls Get() until then).
  void SetMainThread();
  bool OnMainThread() const;

  // Wakes a main thread that waits for events (the toolkit's wait hooks in).
  // Called after every post, from the posting thread.
  void SetWakeHook(std::function<void()> hook);

  // Blocks the calling thread until an event is queued, Wake() is called or
  // `timeoutMs` milliseconds pass (-1: no limit). Answers whether an event is
  // queued. The Linux event loop sleeps here between drains.
  bool WaitForEvents(int timeoutMs);
  // Ends the current or next WaitForEvents without queuing anything (request
  // quit uses it).
  void Wake();

 private:
  SEventQueue();
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

#endif  // ORVA_FRAMEWORK_EVENT_QUEUE_H_
