#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tools/rename/process_wait.h"

namespace rename_tool {

void WaitForProcessEnd(unsigned long process, int retryMilliseconds) {
  // No signal is sent: kill with 0 only asks whether the process exists.
  // EPERM means it exists and belongs to someone else.
  while (kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM) {
    std::this_thread::sleep_for(std::chrono::milliseconds(retryMilliseconds));
  }
}

}  // namespace rename_tool
