/*
 * Wraps POSIX sockets for the package loader with per-call time limits. SetSocketTimeouts gives a
 * socket the same receive and send limit, after which LimitedConnect, LimitedSend and LimitedRecv
 * block at most that long. LastSocketCallTimedOut reads errno to tell a lapsed limit from any
 * other failure, so it means something only right after the call that failed.
 */
#include "tools/pkgload/socket_timeout.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace pkgload {

bool SetSocketTimeouts(SSocketHandle socket, int milliseconds) {
  // A zero timeval would mean no limit at all, so anything below 1 ms becomes 1 ms; 2500 ms gives
  // 2 s and 500000 µs.
  if (milliseconds < 1) milliseconds = 1;
  timeval limit;
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  const int fd = static_cast<int>(socket);
  // On Linux the send limit also bounds connect.
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool LimitedConnect(SSocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  return ::connect(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

int LimitedSend(SSocketHandle socket, const char* bytes, int count) {
  int sent = 0;
  // send may take only part of the buffer, so this loops until all `count` bytes are out;
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
  while (sent < count) {
    ssize_t n = ::send(static_cast<int>(socket), bytes + sent, static_cast<size_t>(count - sent),
                       MSG_NOSIGNAL);
    // An interrupted call is retried; a zero or failed send, including one stopped by the send
    // limit, gives -1.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    sent += static_cast<int>(n);
  }
  return sent;
}

int LimitedRecv(SSocketHandle socket, char* bytes, int count) {
  for (;;) {
    // One recv only: the result is the byte count, 0 at the peer's end, or -1 with errno set for
    // LastSocketCallTimedOut to inspect.
    ssize_t n = ::recv(static_cast<int>(socket), bytes, static_cast<size_t>(count), 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

bool LastSocketCallTimedOut() {
  // EINPROGRESS is what a connect cut short by its time limit reports.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}

}  // namespace pkgload
