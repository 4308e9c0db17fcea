#include <process.h>
#include <windows.h>

#include "framework/thread.h"

namespace {

unsigned __stdcall Routine(void* argument) {
  SThread::ThreadMain(static_cast<SThread*>(argument));
  return 0;
}

}  // namespace

namespace thread_platform {

// _beginthreadex rather than _beginthread: its handle stays valid until it is
// closed, so the thread can be waited for.
bool Start(SThread* thread, uintptr_t* handle) {
  uintptr_t h = _beginthreadex(nullptr, 0, Routine, thread, 0, nullptr);
  if (h == 0) return false;
  *handle = h;
  return true;
}

void Join(uintptr_t handle) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  ::WaitForSingleObject(h, INFINITE);
  ::CloseHandle(h);
}

uintptr_t CurrentId() { return static_cast<uintptr_t>(::GetCurrentThreadId()); }

}  // namespace thread_platform
