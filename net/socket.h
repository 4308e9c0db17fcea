// The socket calls the HTTP client makes: blocking IPv4 TCP sockets.
//
// Each call goes through a process-wide table of function pointers, so that
// tests can replace one call (a failing socket(), send() or recv(), a failed
// start-up) without touching the network, the way a replaceable system call
// layer does. The live table is filled by socket_posix.cpp or
// socket_win32.cpp; nothing outside those files includes platform headers.
// Those tables name every entry (designated initialisers), so that two calls
// of the same signature (shutdown and close) cannot be swapped unnoticed,
// and a missing entry draws a warning.
#ifndef ORVA_NET_SOCKET_H_
#define ORVA_NET_SOCKET_H_

#include <cstdint>

using SSocketHandle = intptr_t;
constexpr SSocketHandle kNoSocket = -1;

struct SSocketCalls {
  // Starts the socket library once per process (Windows Sockets 1.1);
  // answers whether it is usable. Later calls return the first answer.
  bool (*startup)();
  // A new blocking TCP socket, or kNoSocket.
  SSocketHandle (*open)();
  // Connects to an IPv4 address and port, both in host byte order.
  bool (*connect)(SSocketHandle socket, uint32_t address, uint16_t port);
  // Sends the whole block; returns the count, or -1 on failure.
  int (*send)(SSocketHandle socket, const char* bytes, int count);
  // Receives up to `count` bytes; 0 when the peer has closed, -1 on failure.
  int (*recv)(SSocketHandle socket, char* bytes, int count);
  // How many bytes recv would return without waiting; 0 when none are
  // there yet (or the question fails).
  int (*available)(SSocketHandle socket);
  // Ends both directions; a blocked send or recv on another thread returns.
  void (*shutdown)(SSocketHandle socket);
  void (*close)(SSocketHandle socket);
  // The error number of the last failed call on this thread.
  int (*lastError)();
  // A dotted IPv4 address or a host name looked up; host byte order.
  bool (*resolve)(const char* host, uint32_t* address);
};

// The table every connection uses. Tests may replace entries and must put
// back what they replaced.
SSocketCalls& SocketCalls();
// The platform's own calls, for putting entries back.
const SSocketCalls& PlatformSocketCalls();

// Whether aborting from another thread must close the socket to make a
// blocked call return (Windows), or whether shutting it down is enough and
// the worker closes it itself (POSIX, where closing a descriptor another
// thread still uses could hand its number to a new file).
bool AbortClosesSocket();

// Server side, for local peers (tests, tools): a socket listening on
// 127.0.0.1 at `*port` (0 picks a free port, stored back), or kNoSocket.
SSocketHandle ListenOnLoopback(uint16_t* port);
// The next incoming connection, or kNoSocket.
SSocketHandle AcceptConnection(SSocketHandle listener);

#endif  // ORVA_NET_SOCKET_H_
