// Launch files and starting the installed product.
//
// Before the installer starts a product it leaves "tollan_" + product code +
// ".lch" in the temporary folder, so that the product can tell that the
// installer started it, when, and whether at the end of an update. The file
// holds 7 bytes: the current local time as an SDateTime (4 bytes,
// big-endian), a mode byte (1: started automatically at the end of a
// successful update run; 0: every other start) and two empty NUL-terminated
// texts. It is rewritten on each start.
#ifndef ORVA_APP_PASSES_LAUNCH_FILE_H_
#define ORVA_APP_PASSES_LAUNCH_FILE_H_

#include "app/passes/pass_host.h"
#include "app/state/run_state.h"
#include "framework/date_time.h"
#include "framework/file_spec.h"
#include "framework/result.h"
#include "framework/sstring.h"

// "tollan_" + `productCode` + ".lch".
SString LaunchFileName(const SString& productCode);

// Writes the launch file of `productCode` in the temporary folder with the
// time `now` and the mode byte of `updated`. False when the temporary folder
// is missing, the code is not a plain file name, or a write fails; a failed
// write leaves no launch file behind.
bool WriteLaunchFile(const SString& productCode, SDateTime now, bool updated);

// Writes the launch file of the run's product (now, `updated`), shows
// "Starting %1..." (the install name) and starts `program` with no
// argument. A launch file that cannot be written is logged, and the
// product starts without it. Ok when it started; otherwise "Failed to
// start %1." is shown as an error and is the failure's text. (Inside an
// SRunSteps override of the same name, call it as ::StartProduct.)
SResult StartProduct(const SRunState& state, const SFileSpec& program, bool updated,
                     SPassHost& host);

#endif  // ORVA_APP_PASSES_LAUNCH_FILE_H_
