#include <windows.h>

#include "tools/rename/process_wait.h"

namespace rename_tool {

void WaitForProcessEnd(unsigned long process, int /*retryMilliseconds*/) {
  HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  // A process that cannot be opened has ended already.
  if (handle == nullptr) return;
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

}  // namespace rename_tool
