// SNetSession: what one run of the installer knows about the network, in
// one place instead of process-wide values.
//
// The package requests of a run share it: the text they send as
// "User-Agent", the server URL used when a request names none, how long a
// server may stay silent before a transfer fails, and the chain of
// exchanges with the package server (whether the handshake ran, the server
// value B it handed out and the chain value A of the last reply that
// succeeded: see net/package_request.h), the proxy override and the
// environment the proxy is read from, and what https trusts.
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
#include <set>
#include <string>

#include "framework/sstring.h"
#include "net/proxy_settings.h"
#include "net/socket.h"
#include "net/tls_channel.h"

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
  // The slowest a transfer may go on: `bytesPerSecond` on average over
  // `windowMs` (see SNetConnection::SetSlowLimit; 0: no floor).
  void SetSlowLimit(int bytesPerSecond, int windowMs) {
    m_slowBytesPerSecond = bytesPerSecond < 0 ? 0 : bytesPerSecond;
    m_slowWindowMs = windowMs < 0 ? 0 : windowMs;
  }
  int SlowBytesPerSecond() const { return m_slowBytesPerSecond; }
  int SlowWindowMs() const { return m_slowWindowMs; }
  // The command line's proxy override ("none", a proxy URL; empty: not
  // given, the system's settings or the environment decide).
  void SetProxyOverride(const SString& value);
  SString ProxyOverride() const;
  // Where the proxy variables are read: the process's environment unless a
  // test gives a table. Set before requests run.
  void SetEnvironment(const SEnvLookup& environment);
  SEnvLookup Environment() const;
  // What https transfers trust besides the system's roots (an extra CA
  // file; see STlsTrust).
  void SetTlsTrust(const STlsTrust& trust);
  STlsTrust TlsTrust() const;

  // The repositories (base URLs) that failed in this run: a list of mirrors
  // skips them for the rest of the run, so that one that is down is not
  // waited for again by every fetch.
  void NoteRepositoryFailed(const SString& base);
  bool RepositoryFailed(const SString& base) const;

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
  SString m_extraCaFile;
  SString m_proxyOverride;
  SEnvLookup m_environment = ProcessEnvironment();
  std::set<std::string> m_failedRepositories;
  bool m_handshakeDone = false;
  bool m_handshakeRunning = false;

  std::atomic<int> m_stallMs{kDefaultSocketStallMs};
  std::atomic<int> m_slowBytesPerSecond{1024};
  std::atomic<int> m_slowWindowMs{60 * 1000};
  std::atomic<uint32_t> m_chainValue{0};   // A
  std::atomic<uint32_t> m_serverValue{0};  // B
};

#endif  // ORVA_NET_NET_SESSION_H_
