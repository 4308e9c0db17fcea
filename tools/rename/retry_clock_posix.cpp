#include "tools/rename/retry_clock.h"

#include <chrono>
#include <thread>

namespace rename_tool {

uint32_t RetryClockMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Cut to 32 bits on purpose: callers use differences only.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void PauseBeforeRetry(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace rename_tool
