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
//
// A blocking call must end when another thread asks it to (Cancel, a refused
// body, the connection's destruction). That thread shuts the socket down and
// sets the call's stop flag; it never closes the socket, whose number could
// otherwise be handed to a new socket while the call still uses it. The
// calls that can wait (connect, send, recv) wait in short slices and look at
// the stop flag between them, so they end also where shutting the socket
// down does not wake them (Windows). A null stop flag never stops.
#ifndef ORVA_NET_SOCKET_H_
#define ORVA_NET_SOCKET_H_

#include <atomic>
#include <cstdint>

using SSocketHandle = intptr_t;
constexpr SSocketHandle kNoSocket = -1;

struct SSocketCalls {
  // Starts the socket library once per process (Windows Sockets 1.1);
  // answers whether it is usable. Later calls return the first answer.
  bool (*startup)();
  // A new blocking TCP socket, or kNoSocket.
  SSocketHandle (*open)();
  // Connects to an IPv4 address and port, both in host byte order; false
  // on failure or when stopped.
  bool (*connect)(SSocketHandle socket, uint32_t address, uint16_t port, const std::atomic<bool>* stop);
  // Sends the whole block; returns the count, or -1 on failure or when
  // stopped.
  int (*send)(SSocketHandle socket, const char* bytes, int count, const std::atomic<bool>* stop);
  // Receives up to `count` bytes; 0 when the peer has closed, -1 on failure
  // or when stopped. When nothing arrives for `stallMs` (0: for ever) it
  // fails with kSocketStalled as its lastError, so that a peer that stops
  // talking cannot hold a transfer for good.
  int (*recv)(SSocketHandle socket, char* bytes, int count, const std::atomic<bool>* stop,
              int stallMs);
  // How many bytes recv would return without waiting; 0 when none are
  // there yet (or the question fails).
  int (*available)(SSocketHandle socket);
  // Waits at most `timeoutMs` (meant to be short, under one wait slice)
  // until bytes arrive, the peer closes or the socket fails; answers
  // whether one of those happened.
  bool (*waitReadable)(SSocketHandle socket, int timeoutMs);
  // Ends both directions; a blocked send or recv on another thread returns.
  void (*shutdown)(SSocketHandle socket);
  void (*close)(SSocketHandle socket);
  // The error number of the last failed call on this thread.
  int (*lastError)();
  // Looks a host name up (numeric addresses are read before, see
  // ipv4_address.h); the first IPv4 address, in host byte order.
  bool (*resolve)(const char* host, uint32_t* address);
};

// The table every connection uses. Tests may replace entries and must put
// back what they replaced.
SSocketCalls& SocketCalls();

// The stall limit a connection gives recv unless its session sets another.
constexpr int kDefaultSocketStallMs = 60000;
// lastError() after a recv that waited the stall limit out.
extern const int kSocketStalled;
// The platform's own calls, for putting entries back.
const SSocketCalls& PlatformSocketCalls();

// How long a blocking call waits between looks at its stop flag.
constexpr int kSocketWaitSliceMs = 50;

// Server side, for local peers (tests, tools): a socket listening on
// 127.0.0.1 at `*port` (0 picks a free port, stored back), or kNoSocket.
SSocketHandle ListenOnLoopback(uint16_t* port);
// The next incoming connection, or kNoSocket.
SSocketHandle AcceptConnection(SSocketHandle listener);

#endif  // ORVA_NET_SOCKET_H_
