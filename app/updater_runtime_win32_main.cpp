// The C++ runtime pieces the installer's Windows program brings itself,
// beside the memory and "throw" pieces it shares with the rename helper
// (framework/lean_runtime_win32_main.cpp, which says why).
//
// Updater.exe is the first download a user waits for, so it is kept small.
// The library's own versions of the pieces below pull in its exception
// machinery (the unwinder and its tables, the personality routine):
//   - function-local statics are guarded for many threads, as the fetch
//     workers run beside the window's thread: one thread makes the static,
//     the others wait until it is made;
//   - the clocks and the condition variable are the library's own code on
//     the same thread runtime (winpthread), without the tables that let an
//     exception pass through them, which bring the personality routine and
//     the unwinder.
// The file goes into the Windows program only (the _main suffix keeps it
// out of the layers' libraries, which the unit tests link with the
// library's runtime). Should the program reach a library entry point not
// defined here, the library's own file is linked, and the clash of its
// definitions with these ones fails the link instead of going unnoticed.
#include <cxxabi.h>
#include <pthread.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace std {

// The clocks read the thread runtime's clock_gettime, as the library's do.
chrono::system_clock::time_point chrono::system_clock::now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return time_point(duration(chrono::seconds(now.tv_sec) + chrono::nanoseconds(now.tv_nsec)));
}

chrono::steady_clock::time_point chrono::steady_clock::now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return time_point(duration(chrono::seconds(now.tv_sec) + chrono::nanoseconds(now.tv_nsec)));
}

condition_variable::condition_variable() noexcept = default;
condition_variable::~condition_variable() noexcept = default;
void condition_variable::wait(unique_lock<mutex>& lock) { _M_cond.wait(*lock.mutex()); }
void condition_variable::notify_one() noexcept { _M_cond.notify_one(); }
void condition_variable::notify_all() noexcept { _M_cond.notify_all(); }

}  // namespace std

namespace __cxxabiv1 {

namespace {

// A guard's first byte says the static is made (the compiler's inline check
// reads it before calling in here); its second byte says a thread is making
// it. Both change under one lock for all guards; the threads that find a
// static being made wait for the signal that some static was finished and
// look again. The lock is not held while a static is made, so one static's
// initialiser may make others.
pthread_mutex_t g_guardLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_guardFinished = PTHREAD_COND_INITIALIZER;

char* MadeFlag(__guard* guard) { return reinterpret_cast<char*>(guard); }
char* MakingFlag(__guard* guard) { return reinterpret_cast<char*>(guard) + 1; }

}  // namespace

extern "C" int __cxa_guard_acquire(__guard* guard) {
  if (__atomic_load_n(MadeFlag(guard), __ATOMIC_ACQUIRE) != 0) return 0;
  pthread_mutex_lock(&g_guardLock);
  int makeIt = 0;
  while (true) {
    if (__atomic_load_n(MadeFlag(guard), __ATOMIC_RELAXED) != 0) break;
    if (*MakingFlag(guard) == 0) {
      *MakingFlag(guard) = 1;
      makeIt = 1;
      break;
    }
    pthread_cond_wait(&g_guardFinished, &g_guardLock);
  }
  pthread_mutex_unlock(&g_guardLock);
  return makeIt;
}

extern "C" void __cxa_guard_release(__guard* guard) {
  pthread_mutex_lock(&g_guardLock);
  *MakingFlag(guard) = 0;
  __atomic_store_n(MadeFlag(guard), 1, __ATOMIC_RELEASE);
  pthread_cond_broadcast(&g_guardFinished);
  pthread_mutex_unlock(&g_guardLock);
}

// Only reached when an initialiser throws, which nothing here does; another
// waiting thread then makes the static itself.
extern "C" void __cxa_guard_abort(__guard* guard) {
  pthread_mutex_lock(&g_guardLock);
  *MakingFlag(guard) = 0;
  pthread_cond_broadcast(&g_guardFinished);
  pthread_mutex_unlock(&g_guardLock);
}

}  // namespace __cxxabiv1
