#include "tools/pkgload/socket_timeout.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace pkgload {

bool SetSocketTimeouts(SSocketHandle socket, int milliseconds) {
  if (milliseconds < 1) milliseconds = 1;
  timeval limit;
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  const int fd = static_cast<int>(socket);
  // On Linux the send limit also bounds connect.
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool LastSocketCallTimedOut() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}

}  // namespace pkgload
