// STlsChannel: the client side of a TLS session over a TCP socket that is
// already connected, so that the HTTP client can speak https through the
// same connection steps it uses for http.
//
// Every byte goes through the socket call table (socket.h) with the
// caller's stop flag, so an abort, a refused body and the stall limit end a
// handshake, a send or a receive exactly as they end the plain calls.
//
// The server's certificate is always verified: its chain must end at a
// trusted root, it must be valid today and it must name the host the caller
// asked for (a DNS name, or an IPv4 address given as a dotted quad). TLS 1.2
// is the oldest version spoken. A failure is never answered by falling back
// to plain http: the channel fails, and Failure() says why, so the caller
// can give each kind its own message (TlsFailureText).
//
// Linux uses OpenSSL and the system's CA bundle; Windows uses Schannel and
// the system's certificate store, so Updater.exe needs no library of its own.
//
// One thread uses a channel at a time (the transfer's thread); the stop flag
// is what other threads touch.
#ifndef ORVA_NET_TLS_CHANNEL_H_
#define ORVA_NET_TLS_CHANNEL_H_

#include <atomic>
#include <memory>

#include "framework/sstring.h"
#include "net/socket.h"

// Why a channel failed.
enum class ETlsFailure {
  kNone,
  // The system's TLS library could not be set up (or is missing).
  kUnavailable,
  // The certificate does not name the host.
  kWrongName,
  // The certificate (or one in its chain) has expired or is not yet valid.
  kExpired,
  // The chain does not end at a trusted root (a self-signed certificate, an
  // unknown authority).
  kUntrusted,
  // Any other refusal during the handshake: no common protocol version
  // (the server offers nothing from TLS 1.2 up) or cipher, a malformed or
  // otherwise bad certificate, a peer that does not speak TLS.
  kHandshake,
  // The socket failed, stalled or the peer closed in the middle of a
  // record: SocketError() holds the socket's error number (kSocketStalled
  // for a stall).
  kConnection,
  // The stop flag was set.
  kStopped,
};

// What the channel trusts besides the system's roots.
struct STlsTrust {
  // A PEM file of CA certificates trusted in addition to the system's
  // (an administrator's own authority, a test's). Empty: the system's
  // roots only. Read by the Linux build; on Windows such a root goes into
  // the system's root store instead, where Schannel finds it.
  SString extraCaFile;
};

class STlsChannel {
 public:
  STlsChannel();
  ~STlsChannel();
  STlsChannel(const STlsChannel&) = delete;
  STlsChannel& operator=(const STlsChannel&) = delete;

  // Runs the handshake on `socket` for `host` and verifies the server's
  // certificate. True when the channel is ready; false with Failure() set
  // otherwise (the channel is closed then). The socket stays the caller's:
  // the channel never closes it.
  bool Handshake(SSocketHandle socket, const SString& host, const STlsTrust& trust,
                 const std::atomic<bool>* stop);
  // Sends the whole block through the channel: the count, or -1 on failure.
  int Send(const char* bytes, int count, const std::atomic<bool>* stop);
  // Receives up to `capacity` bytes of plain data: the count, 0 when the
  // server has ended the session, -1 on failure.
  int Receive(char* bytes, int capacity, const std::atomic<bool>* stop);
  // Plain bytes already decrypted and waiting: a Receive of that many does
  // not wait for the socket (the socket itself may hold nothing).
  int Pending() const;
  // Ends the session and frees it. It sends nothing: the client ends a
  // session only once the server has closed, or after a failure or an
  // abort, when nothing should be waited for. Safe to call twice.
  void Close();

  // How long a receive waits for the server before it fails as stalled
  // (the connection's stall limit; 0: for ever). Taken by the next
  // Handshake.
  void SetStallMs(int ms) { m_stallMs = ms; }

  bool IsOpen() const;
  ETlsFailure Failure() const { return m_failure; }
  // The socket's error number behind kConnection, else 0.
  int SocketError() const { return m_socketError; }
  // The TLS library's own words for a kHandshake failure (no secrets: a
  // reason such as "unsupported protocol"), for the message and the log.
  const SString& Detail() const { return m_detail; }

 // The platform's session state, defined by its source file (named here
  // so that the platform's callbacks there can reach it).
  struct Session;

 private:
  void Fail(ETlsFailure failure, int socketError, const SString& detail);

  std::unique_ptr<Session> m_session;
  int m_stallMs = kDefaultSocketStallMs;
  ETlsFailure m_failure = ETlsFailure::kNone;
  int m_socketError = 0;
  SString m_detail;
};

// The user's message for a certificate or handshake failure of `host`
// (kWrongName, kExpired, kUntrusted, kHandshake, kUnavailable). kConnection
// and kStopped are the socket's own failures: the caller words them as it
// words a plain connection's, so this returns an empty text for them.
SString TlsFailureText(ETlsFailure failure, const SString& host, const SString& detail);

#endif  // ORVA_NET_TLS_CHANNEL_H_
