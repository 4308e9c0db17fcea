// The C++ runtime pieces the installer's Windows program brings itself.
//
// Updater.exe is the first download a user waits for, so it is kept small.
// The C++ library's own versions of the pieces below each pull in its
// exception machinery: the unwinder and its tables, the personality routine,
// the exception classes and the two string implementations they copy their
// messages with (130 KB of the program). The installer's code is
// built without exceptions and throws and catches nothing, so these versions
// do what the library's would in this program:
//   - memory that cannot be had ends the program (as an uncaught bad_alloc
//     would); the nothrow forms return nullptr;
//   - the library's "throw" entry points for broken preconditions and
//     failed system calls end it too (the exception would reach no handler);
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
#include <bits/functexcept.h>
#include <cxxabi.h>
#include <pthread.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_system_error(int) { std::abort(); }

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
