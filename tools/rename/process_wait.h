// Waiting for another process to end: the removal request waits for the
// installer that made it, whose running program file cannot be deleted
// (Windows) until it has ended.
#ifndef ORVA_TOOLS_RENAME_PROCESS_WAIT_H_
#define ORVA_TOOLS_RENAME_PROCESS_WAIT_H_

namespace rename_tool {

// Returns once the process numbered `process` has ended, or at once when no
// such process runs (or it cannot be watched). The installer may keep its
// last page open for as long as its user likes, so there is no time limit.
// Windows: waits on the process handle. POSIX: looks again every
// `retryMilliseconds`.
void WaitForProcessEnd(unsigned long process, int retryMilliseconds);

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_PROCESS_WAIT_H_
