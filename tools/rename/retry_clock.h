// The clock and the pause of the helper's retry loops.
//
// The helper retries a rename or a delete for a while, as the installer that
// asked for it may still be quitting. On Windows these are the system's own
// tick count and Sleep: the C++ library's clocks and sleeps would bring its
// thread and exception runtime into the small helper program.
#ifndef ORVA_TOOLS_RENAME_RETRY_CLOCK_H_
#define ORVA_TOOLS_RENAME_RETRY_CLOCK_H_

#include <cstdint>

namespace rename_tool {

// Milliseconds on a clock that never goes back. It wraps around (every 49
// days on Windows): only the difference of two readings, taken as an
// unsigned 32-bit number, means anything.
uint32_t RetryClockMilliseconds();

// Waits `milliseconds` before the next try.
void PauseBeforeRetry(int milliseconds);

// Whether `milliseconds` have gone by since the reading `start`. Readings
// are whole milliseconds, cut down: only a difference of more than
// `milliseconds` is sure to span that long.
inline bool RetryTimeIsUp(uint32_t start, int milliseconds) {
  return RetryClockMilliseconds() - start > static_cast<uint32_t>(milliseconds);
}

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_RETRY_CLOCK_H_
