#include "net/socket.h"

#include <winsock.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

void CleanupAtExit() { ::WSACleanup(); }

bool WinStartup() {
  // Once per process; the answer of the first call stands.
  static const bool started = [] {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
    std::atexit(CleanupAtExit);
    return true;
  }();
  return started;
}

SSocketHandle WinOpen() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SSocketHandle>(s);
}

constexpr int kSendPiece = 8192;

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// One select on `socket` for reading (or writing) and failure, waiting at
// most `timeoutMs`: select's answer (SOCKET_ERROR, 0 on time-out, 1 ready).
int SelectOnce(SOCKET socket, bool forWrite, int timeoutMs) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  timeval timeout;
  timeout.tv_sec = timeoutMs / 1000;
  timeout.tv_usec = (timeoutMs % 1000) * 1000;
  return forWrite ? ::select(0, nullptr, &ready, &failed, &timeout)
                  : ::select(0, &ready, nullptr, &failed, &timeout);
}

// Waits until `socket` is ready to read (or write) or has failed: 1 then,
// -1 when stopped (WSAEINTR) or when select fails. A blocked recv on
// Windows is not woken by a shutdown from another thread, and closing the
// socket under it would free its number for reuse; waiting in slices lets
// the stop flag end the wait instead.
int WaitReady(SOCKET socket, bool forWrite, const std::atomic<bool>* stop, int limitMs = 0) {
  int waited = 0;
  for (;;) {
    if (Stopped(stop)) {
      ::WSASetLastError(WSAEINTR);
      return -1;
    }
    if (limitMs > 0 && waited >= limitMs) {
      ::WSASetLastError(WSAETIMEDOUT);
      return -1;
    }
    waited += kSocketWaitSliceMs;
    const int rc = SelectOnce(socket, forWrite, kSocketWaitSliceMs);
    if (rc == SOCKET_ERROR) return -1;
    if (rc > 0) return 1;
  }
}

bool SetBlocking(SOCKET socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

bool WinConnect(SSocketHandle handle, uint32_t address, uint16_t port, const std::atomic<bool>* stop) {
  SOCKET socket = static_cast<SOCKET>(handle);
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  // Connects without blocking and waits in slices, so that a stop ends a
  // connect to a host that does not answer (about 20 s otherwise).
  if (!SetBlocking(socket, false)) return false;
  bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK && WaitReady(socket, true, stop) > 0) {
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
      error = ::WSAGetLastError();
    }
    connected = error == 0;
    if (!connected) ::WSASetLastError(error);
  }
  int saved = ::WSAGetLastError();
  SetBlocking(socket, true);
  ::WSASetLastError(saved);
  return connected;
}

int WinSend(SSocketHandle handle, const char* bytes, int count, const std::atomic<bool>* stop) {
  SOCKET socket = static_cast<SOCKET>(handle);
  int sent = 0;
  while (sent < count) {
    if (WaitReady(socket, true, stop) < 0) return -1;
    // Pieces small enough to go into the send buffer that select found
    // room in, so that the call rarely blocks past a stop.
    int piece = count - sent > kSendPiece ? kSendPiece : count - sent;
    int n = ::send(socket, bytes + sent, piece, 0);
    if (n == SOCKET_ERROR) return -1;
    sent += n;
  }
  return sent;
}

int WinRecv(SSocketHandle handle, char* bytes, int count, const std::atomic<bool>* stop,
            int stallMs) {
  SOCKET socket = static_cast<SOCKET>(handle);
  if (WaitReady(socket, false, stop, stallMs) < 0) return -1;
  int n = ::recv(socket, bytes, count, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int WinAvailable(SSocketHandle socket) {
  u_long count = 0;
  if (::ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &count) != 0) return 0;
  return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
}

bool WinWaitReadable(SSocketHandle handle, int timeoutMs) {
  const int rc = SelectOnce(static_cast<SOCKET>(handle), false, timeoutMs);
  return rc != SOCKET_ERROR && rc > 0;
}

void WinShutdown(SSocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), 2); }

void WinClose(SSocketHandle socket) { ::closesocket(static_cast<SOCKET>(socket)); }

int WinLastError() { return ::WSAGetLastError(); }

bool WinResolve(const char* host, uint32_t* address) {
  // Windows Sockets keeps the result per thread, so this is safe on a worker.
  hostent* entry = ::gethostbyname(host);
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
      entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
    return false;
  }
  uint32_t raw;
  std::memcpy(&raw, entry->h_addr_list[0], 4);
  *address = ntohl(raw);
  return true;
}

const SSocketCalls kWinCalls = {
    .startup = WinStartup,
    .open = WinOpen,
    .connect = WinConnect,
    .send = WinSend,
    .recv = WinRecv,
    .available = WinAvailable,
    .waitReadable = WinWaitReadable,
    .shutdown = WinShutdown,
    .close = WinClose,
    .lastError = WinLastError,
    .resolve = WinResolve,
};

}  // namespace

SSocketCalls& SocketCalls() {
  static SSocketCalls calls = kWinCalls;
  return calls;
}

const SSocketCalls& PlatformSocketCalls() { return kWinCalls; }

SSocketHandle ListenOnLoopback(uint16_t* port) {
  if (!WinStartup()) return kNoSocket;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(*port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return static_cast<SSocketHandle>(s);
}

SSocketHandle AcceptConnection(SSocketHandle listener) {
  SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SSocketHandle>(s);
}

const int kSocketStalled = WSAETIMEDOUT;
