// Bounds on how long a blocking socket call may wait, so that a stalled
// server shows up as a failed request instead of a load run that never ends.
#ifndef ORVA_TOOLS_PKGLOAD_SOCKET_TIMEOUT_H_
#define ORVA_TOOLS_PKGLOAD_SOCKET_TIMEOUT_H_

#include "net/socket.h"

namespace pkgload {

// Makes connect, send and recv on `socket` give up after `milliseconds`
// (at least 1). False when the system refuses.
bool SetSocketTimeouts(SSocketHandle socket, int milliseconds);

// connect, send and recv as plain blocking calls, so that the limits above
// bound them. (The installer's socket table waits in slices for a stop flag
// of its own and would not see these limits.) Each returns what the system
// call does: false / -1 on failure, with the error number set.
bool LimitedConnect(SSocketHandle socket, uint32_t address, uint16_t port);
int LimitedSend(SSocketHandle socket, const char* bytes, int count);
int LimitedRecv(SSocketHandle socket, char* bytes, int count);

// Whether the last failed socket call on this thread ran out of time.
bool LastSocketCallTimedOut();

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_SOCKET_TIMEOUT_H_
