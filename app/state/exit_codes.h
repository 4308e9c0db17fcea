// The installer's exit codes: how a run ended, as deployment tools read it.
//
// On Windows the numbers are Windows Installer's, so that tools that deploy
// software read them as they read any installer's; on Linux, where a status
// is one byte, small numbers. Interactive and unattended runs use the same
// table.
//
//   outcome            Windows   Linux
//   succeeded             0        0
//   cancelled          1602        3
//   failed             1603        1
//   already running    1618        4
//   bad command line   1639        2
//   not installed      1605        5
#ifndef ORVA_APP_STATE_EXIT_CODES_H_
#define ORVA_APP_STATE_EXIT_CODES_H_

#include "framework/platform.h"

enum class SRunOutcome {
  kSucceeded,
  kCancelled,       // by the user: Cancel confirmed, SIGINT/SIGTERM, window closed
  kFailed,
  kAlreadyRunning,  // an unattended copy found another installation running
  kBadCommandLine,  // an unknown option, a missing value, an unknown component
  kNotInstalled,    // an update of a product that is not installed here
};

// The exit code of `outcome` for the build `windows` (kWindowsBuild).
constexpr int ExitCodeFor(SRunOutcome outcome, bool windows = kWindowsBuild) {
  switch (outcome) {
    case SRunOutcome::kSucceeded:
      return 0;
    case SRunOutcome::kCancelled:
      return windows ? 1602 : 3;
    case SRunOutcome::kFailed:
      return windows ? 1603 : 1;
    case SRunOutcome::kAlreadyRunning:
      return windows ? 1618 : 4;
    case SRunOutcome::kBadCommandLine:
      return windows ? 1639 : 2;
    case SRunOutcome::kNotInstalled:
      return windows ? 1605 : 5;
  }
  return windows ? 1603 : 1;
}

#endif  // ORVA_APP_STATE_EXIT_CODES_H_
