// SNetSession: what one run of the installer knows about the network, in
// one place instead of process-wide values.
//
// The package requests of a run share it: the text they send as
// "User-Agent", the server URL used when a request names none, how long a
// server may stay silent before a transfer fails, and the chain of
// exchanges with the package server (whether the handshake ran, the server
// value B it handed out and the chain value A of the last reply that
// succeeded: see net/package_request.h). Later per-run network settings
// (a proxy, the TLS trust) belong here too.
//
// The settings are set on the main thread and read by requests that may
// run on workers, so they sit under a lock; the chain is advanced on the
// main thread (listener calls and the handshake run there), with the lock
// and atomics keeping tests that run exchanges from other threads honest.
#ifndef ORVA_NET_NET_SESSION_H_
#define ORVA_NET_NET_SESSION_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/sstring.h"
#include "net/socket.h"

class SNetSession {
 public:
  SNetSession() = default;
  SNetSession(const SNetSession&) = delete;
  SNetSession& operator=(const SNetSession&) = delete;

  // The text sent as "User-Agent" by package requests; empty: the HTTP
  // client's own.
  void SetUserAgent(const SString& text);
  SString UserAgent() const;
  // The URL a package request uses when it names none.
  void SetDefaultServerUrl(const SString& url);
  SString DefaultServerUrl() const;
  // How long a receive waits for a first byte before the transfer fails
  // (negative counts as 0: for ever).
  void SetStallMs(int ms) { m_stallMs = ms < 0 ? 0 : ms; }
  int StallMs() const { return m_stallMs; }

  // The chain. BeginHandshake answers whether the caller is to shake hands
  // now (none ran and none runs); it then marks the handshake done and
  // running and forgets the chain values. EndHandshake ends it; when it
  // was cancelled the next request shakes hands again.
  bool BeginHandshake();
  void EndHandshake(bool cancelled);
  // Whether the closing command is due (a handshake ran and none runs); it
  // then marks the chain closed and running, so that the closing command
  // does not shake hands anew. EndClosing clears the mark.
  bool BeginClosing();
  void EndClosing();

  // The token the next request carries: A XOR B.
  uint32_t Token() const { return m_chainValue ^ m_serverValue; }
  void SetServerValue(uint32_t value) { m_serverValue = value; }
  uint32_t ServerValue() const { return m_serverValue; }
  void SetChainValue(uint32_t value) { m_chainValue = value; }

 private:
  mutable std::mutex m_mutex;
  SString m_userAgent;
  SString m_defaultServerUrl;
  bool m_handshakeDone = false;
  bool m_handshakeRunning = false;

  std::atomic<int> m_stallMs{kDefaultSocketStallMs};
  std::atomic<uint32_t> m_chainValue{0};   // A
  std::atomic<uint32_t> m_serverValue{0};  // B
};

#endif  // ORVA_NET_NET_SESSION_H_
