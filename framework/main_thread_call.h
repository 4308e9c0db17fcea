// Calls from a transfer's worker thread into the main thread.
//
// The worker never touches user-interface or caller objects: it posts the
// call as an event to the application's event queue and waits until the
// main thread, draining the queue in its event loop or in a modal loop, has
// run it. The waiting can be abandoned: when `stop` becomes true (the
// connection is being destroyed) a call that has not started is dropped and
// never runs, and a call that has started is no longer waited for (it can
// only have started on the main thread that is now destroying the
// connection, so waiting would never end). A call whose event is discarded
// undelivered ends the wait too.
#ifndef ORVA_FRAMEWORK_MAIN_THREAD_CALL_H_
#define ORVA_FRAMEWORK_MAIN_THREAD_CALL_H_

#include <atomic>
#include <functional>

// Runs `call` on the main thread and waits for it. Returns true when the call
// has run and stored its answer in `*answer`; false when it was abandoned
// (then `*answer` is untouched). The call must keep what it produces in
// objects it owns (captured shared state), never in the caller's locals: an
// abandoned call may still be running when this returns.
bool CallOnMainThread(const std::function<bool()>& call, const std::atomic<bool>& stop,
                      bool* answer);

#endif  // ORVA_FRAMEWORK_MAIN_THREAD_CALL_H_
