/*
 * Fills the socket call table with POSIX calls. Connect, send and recv run the socket without
 * blocking and wait through WaitReady in kSocketWaitSliceMs slices, checking the stop flag before
 * each slice, so a stop ends them within about one slice. A recv that waits out its stall limit
 * fails with ETIMEDOUT, which is kSocketStalled. SocketCalls hands out a changeable copy of the
 * table that tests patch and restore from PlatformSocketCalls. The listening and accepting helpers
 * serve loopback peers.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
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

// A null flag never stops, so a caller without one waits only on the socket.
bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Waits until `socket` is ready for `events` (POLLIN, POLLOUT) or has
// failed: 1 then, -1 when stopped (errno EINTR) or when poll fails.
int WaitReady(int socket, short events, const std::atomic<bool>* stop, int limitMs = 0) {
  int waited = 0;
  for (;;) {
    if (Stopped(stop)) {
      errno = EINTR;
      return -1;
    }
    // A limitMs of 0 means no limit. The count is of slices asked for, not time measured: a 60000
    // ms limit ends after 1200 slices of 50 ms that saw nothing.
    if (limitMs > 0 && waited >= limitMs) {
      errno = ETIMEDOUT;
      return -1;
    }
    waited += kSocketWaitSliceMs;
    pollfd entry;
    entry.fd = socket;
    entry.events = events;
    entry.revents = 0;
    int rc = ::poll(&entry, 1, kSocketWaitSliceMs);
    if (rc > 0) return 1;
    // A poll interrupted by a signal just starts the next slice; any other poll error ends the
    // wait.
    if (rc < 0 && errno != EINTR) return -1;
  }
}

bool PosixConnect(SSocketHandle handle, uint32_t address, uint16_t port, const std::atomic<bool>* stop) {
  int socket = static_cast<int>(handle);
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  // Connects without blocking and waits in slices, so that a stop ends a
  // connect to a host that does not answer.
  int flags = ::fcntl(socket, F_GETFL);
  // Without O_NONBLOCK, connect would block inside the kernel, where the stop flag is never looked
  // at.
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // EINTR also leaves the connect in progress, so both cases are finished by waiting for
  // writability; an immediate success skips the wait.
  if (!connected && (errno == EINPROGRESS || errno == EINTR) && WaitReady(socket, POLLOUT, stop) > 0) {
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt ended; SO_ERROR holds whether it succeeded, and its value
    // becomes errno for lastError.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    connected = error == 0;
    if (!connected) errno = error;
  }
  // Putting the original flags back may change errno, so the connect's error is saved around it.
  int saved = errno;
  ::fcntl(socket, F_SETFL, flags);
  errno = saved;
  return connected;
}

int PosixSend(SSocketHandle handle, const char* bytes, int count, const std::atomic<bool>* stop) {
  int socket = static_cast<int>(handle);
  int sent = 0;
  while (sent < count) {
    if (WaitReady(socket, POLLOUT, stop) < 0) return -1;
    // MSG_NOSIGNAL: a peer that went away is an error number, not SIGPIPE.
    // MSG_DONTWAIT: only what fits now, so that the next wait sees a stop.
    ssize_t n = ::send(socket, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      // A full buffer or a signal retries through the next WaitReady, which also sees a stop.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -1;
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

int PosixRecv(SSocketHandle handle, char* bytes, int count, const std::atomic<bool>* stop,
              int stallMs) {
  int socket = static_cast<int>(handle);
  // Takes what is there first and waits only when nothing is: during a
  // fast transfer the socket nearly always holds data, and a poll before
  // every receive would double the system calls.
  for (;;) {
    if (Stopped(stop)) {
      errno = EINTR;
      return -1;
    }
    ssize_t n = ::recv(socket, bytes, count, MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // After EINTR the receive is retried at once; otherwise it waits up to stallMs, and a stall
    // leaves errno at ETIMEDOUT from WaitReady.
    if (errno != EINTR && WaitReady(socket, POLLIN, stop, stallMs) < 0) return -1;
  }
}

int PosixAvailable(SSocketHandle socket) {
  int count = 0;
  // A failed ioctl reports nothing available rather than an error.
  if (::ioctl(static_cast<int>(socket), FIONREAD, &count) != 0 || count < 0) return 0;
  return count;
}

bool PosixWaitReadable(SSocketHandle socket, int timeoutMs) {
  pollfd entry;
  entry.fd = static_cast<int>(socket);
  entry.events = POLLIN;
  entry.revents = 0;
  return ::poll(&entry, 1, timeoutMs) > 0;
}

void PosixShutdown(SSocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void PosixClose(SSocketHandle socket) { ::close(static_cast<int>(socket)); }

int PosixLastError() { return errno; }

bool PosixResolve(const char* host, uint32_t* address) {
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
    .waitReadable = PosixWaitReadable,
    .shutdown = PosixShutdown,
    .close = PosixClose,
    .lastError = PosixLastError,
    .resolve = PosixResolve,
};

}  // namespace

SSocketCalls& SocketCalls() {
  // A static copy, so tests can overwrite entries while kPosixCalls keeps the originals for
  // putting them back.
  static SSocketCalls calls = kPosixCalls;
  return calls;
}

const SSocketCalls& PlatformSocketCalls() { return kPosixCalls; }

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
  // getsockname reads back the port the kernel chose when *port was 0.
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
    // A signal during accept retries; any other failure gives kNoSocket.
    if (fd < 0 && errno == EINTR) continue;
    return fd < 0 ? kNoSocket : fd;
  }
}

// Matches the errno WaitReady sets when a recv's stall limit runs out.
const int kSocketStalled = ETIMEDOUT;
