// The install log's entry point for the command line's "--log FILE". A
// stand-in until the install log arrives: it accepts the path and writes
// nothing.
#ifndef ORVA_APP_RUN_LOG_HOOK_H_
#define ORVA_APP_RUN_LOG_HOOK_H_

#include "framework/sstring.h"

// Opens (appending) the log of this run at `path`. Writing the log never
// makes a run fail; false only tells that the log could not be opened.
inline bool OpenRunLog(const SString& path) {
  (void)path;
  return true;
}

#endif  // ORVA_APP_RUN_LOG_HOOK_H_
