#include "net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool PosixStartup() { return true; }

SSocketHandle PosixOpen() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

bool PosixConnect(SSocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  int rc;
  do {
    rc = ::connect(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

int PosixSend(SSocketHandle socket, const char* bytes, int count) {
  int sent = 0;
  while (sent < count) {
    // MSG_NOSIGNAL: a peer that went away is an error number, not SIGPIPE.
    ssize_t n = ::send(static_cast<int>(socket), bytes + sent, count - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

int PosixRecv(SSocketHandle socket, char* bytes, int count) {
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(socket), bytes, count, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

int PosixAvailable(SSocketHandle socket) {
  int count = 0;
  if (::ioctl(static_cast<int>(socket), FIONREAD, &count) != 0 || count < 0) return 0;
  return count;
}

void PosixShutdown(SSocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void PosixClose(SSocketHandle socket) { ::close(static_cast<int>(socket)); }

int PosixLastError() { return errno; }

bool PosixResolve(const char* host, uint32_t* address) {
  in_addr parsed;
  if (::inet_aton(host, &parsed) != 0) {
    *address = ntohl(parsed.s_addr);
    return true;
  }
  // getaddrinfo rather than gethostbyname: it is safe on any thread.
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
  bool ok = false;
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      *address = ntohl(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
      ok = true;
      break;
    }
  }
  ::freeaddrinfo(result);
  return ok;
}

const SSocketCalls kPosixCalls = {
    .startup = PosixStartup,
    .open = PosixOpen,
    .connect = PosixConnect,
    .send = PosixSend,
    .recv = PosixRecv,
    .available = PosixAvailable,
    .shutdown = PosixShutdown,
    .close = PosixClose,
    .lastError = PosixLastError,
    .resolve = PosixResolve,
};

}  // namespace

SSocketCalls& SocketCalls() {
  static SSocketCalls calls = kPosixCalls;
  return calls;
}

const SSocketCalls& PlatformSocketCalls() { return kPosixCalls; }

bool AbortClosesSocket() { return false; }

SSocketHandle ListenOnLoopback(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(*port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

SSocketHandle AcceptConnection(SSocketHandle listener) {
  for (;;) {
    int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    return fd < 0 ? kNoSocket : fd;
  }
}
