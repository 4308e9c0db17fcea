// Bounds on how long a blocking socket call may wait, so that a stalled
// server shows up as a failed request instead of a load run that never ends.
#ifndef ORVA_TOOLS_PKGLOAD_SOCKET_TIMEOUT_H_
#define ORVA_TOOLS_PKGLOAD_SOCKET_TIMEOUT_H_

#include "net/socket.h"

namespace pkgload {

// Makes connect, send and recv on `socket` give up after `milliseconds`
// (at least 1). False when the system refuses.
bool SetSocketTimeouts(SSocketHandle socket, int milliseconds);

// Whether the last failed socket call on this thread ran out of time.
bool LastSocketCallTimedOut();

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_SOCKET_TIMEOUT_H_
