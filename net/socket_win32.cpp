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

bool WinConnect(SSocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  return ::connect(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

int WinSend(SSocketHandle socket, const char* bytes, int count) {
  int sent = 0;
  while (sent < count) {
    int n = ::send(static_cast<SOCKET>(socket), bytes + sent, count - sent, 0);
    if (n == SOCKET_ERROR) return -1;
    sent += n;
  }
  return sent;
}

int WinRecv(SSocketHandle socket, char* bytes, int count) {
  int n = ::recv(static_cast<SOCKET>(socket), bytes, count, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int WinAvailable(SSocketHandle socket) {
  u_long count = 0;
  if (::ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &count) != 0) return 0;
  return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
}

void WinShutdown(SSocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), 2); }

void WinClose(SSocketHandle socket) { ::closesocket(static_cast<SOCKET>(socket)); }

int WinLastError() { return ::WSAGetLastError(); }

bool WinResolve(const char* host, uint32_t* address) {
  unsigned long parsed = ::inet_addr(host);
  if (parsed != INADDR_NONE) {
    *address = ntohl(parsed);
    return true;
  }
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

// A blocking recv on another thread returns only when its socket is closed.
bool AbortClosesSocket() { return true; }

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
