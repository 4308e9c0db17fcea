/*
 * Starts, joins and identifies threads for SThread on POSIX with pthreads.
 */
#include <pthread.h>

#include "framework/thread.h"

namespace {

// Adapts ThreadMain to the routine signature pthread_create expects.
void* Routine(void* argument) {
  SThread::ThreadMain(static_cast<SThread*>(argument));
  return nullptr;
}

}  // namespace

namespace thread_platform {

bool Start(SThread* thread, uintptr_t* handle) {
  pthread_t id;
  if (pthread_create(&id, nullptr, Routine, thread) != 0) return false;
  *handle = static_cast<uintptr_t>(id);
  return true;
}

void Join(uintptr_t handle) { pthread_join(static_cast<pthread_t>(handle), nullptr); }

uintptr_t CurrentId() { return static_cast<uintptr_t>(pthread_self()); }

}  // namespace thread_platform
