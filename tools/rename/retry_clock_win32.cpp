#include <windows.h>

#include "tools/rename/retry_clock.h"

namespace rename_tool {

// GetTickCount: milliseconds since the system started, on every Windows the
// installer runs on (GetTickCount64 needs Vista).
uint32_t RetryClockMilliseconds() { return static_cast<uint32_t>(GetTickCount()); }

void PauseBeforeRetry(int milliseconds) {
  Sleep(milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds));
}

}  // namespace rename_tool
