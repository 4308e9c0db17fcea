// SNetConnection: what any TCP transfer needs - host lookup, one socket, a
// send buffer, the status text, the error that ends the transfer, and the
// worker thread the transfer runs on.
//
// The protocol is not a subclass: an SNetTransaction (the HTTP request)
// owns a connection and is called back for its part of the transfer. A
// transfer runs on the connection's worker (Begin(true)) or on the calling
// thread (Begin(false)). The worker writes the status text and the flags;
// the main thread reads them at any time and may call Abort(), which marks
// the transfer aborted, shuts the socket down and stops the socket calls
// that wait (see socket.h), so that a blocked connect, send or recv
// returns. Only the worker closes the socket, once it no longer uses it.
// Every failure goes into one SResult under the status lock: the first
// error's text stays and later errors do not overwrite it.
//
// Credentials belong to the URL's scheme, host and port and to one
// exchange: a new URL, the start and the end of each transfer put back
// those the URL itself carries (none when it carries none), so that a name
// and password typed for one exchange never go to another server or into
// the next exchange. Replaced credentials are wiped from memory.
//
// The proxy is chosen for each transfer on the worker (the system's
// settings may take a while to read): the command line's override, else
// the system's settings (Windows), else the environment (see
// net/system_proxy.h). Through a proxy the socket connects to the proxy; an
// https transfer then asks it for a tunnel (CONNECT) to the URL's host and
// runs TLS inside, for that host; a plain one sends the request in absolute
// form (the transaction writes it). The proxy's credentials come from its
// URL, or from a prompt that names the proxy after it answers 407, and are
// kept apart from the server's: neither ever goes to the other.
//
// An https URL runs the same steps through a TLS channel: once the socket
// has connected, the channel's handshake verifies the server's certificate
// for the URL's host, and every byte of the exchange then goes through the
// channel. A channel that fails ends the transfer with its own message (the
// certificate's name, dates or issuer, or the handshake); nothing is ever
// sent in the clear instead.
//
// The worker is the connection's last member and the destructor stops it
// (abort, then join), so it never outlives the connection. The transaction
// that owns the connection declares it after everything the worker touches,
// so the worker has ended before any of that goes away.
#ifndef ORVA_NET_NET_CONNECTION_H_
#define ORVA_NET_NET_CONNECTION_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/result.h"
#include "framework/sstring.h"
#include "net/proxy_settings.h"
#include "net/socket.h"
#include "framework/thread.h"
#include "net/tls_channel.h"
#include "net/url.h"

// Supplies the body of a POST request, block by block.
class SBodySource {
 public:
  virtual ~SBodySource() = default;
  // Fills at most *count bytes, stores how many it gave; true when it gave any.
  virtual bool Read(char* destination, int* count) = 0;
};

class SNetConnection;

// The protocol's side of a transfer, called by its connection.
class SNetTransaction {
 public:
  // The port for a URL whose host part names none.
  virtual uint16_t DefaultPort() const = 0;
  // On the thread that calls Begin, before the transfer starts.
  virtual void Starting(bool threaded) = 0;
  // Once the socket is open and the host resolved: the exchange itself, on
  // the transfer's thread.
  virtual void Transact() = 0;
  // Whether the response has arrived whole by its own measure (a body of
  // the length it announced), so that a TLS session the server closed
  // without close_notify lost nothing. On the transfer's thread.
  virtual bool ResponseComplete() const = 0;
  // On the transfer's thread after every transfer, also one that failed
  // before its transaction, once the status and flags are final.
  virtual void Completed() = 0;
  // On the main thread when the transfer is aborted (also by the
  // connection's destruction): ends any wait of the worker's other than the
  // socket, which the connection interrupts itself.
  virtual void Interrupted() = 0;

 protected:
  ~SNetTransaction() = default;
};

class SNetConnection final {
 public:
  // Size of the buffer the request and a POST body are sent through.
  static constexpr int kTransferBufferSize = 65536;

  // `transaction` owns the connection and outlives it.
  explicit SNetConnection(SNetTransaction* transaction);
  SNetConnection(const SNetConnection&) = delete;
  SNetConnection& operator=(const SNetConnection&) = delete;
  // Stops a running transfer (abort, then join) and wipes the credentials.
  ~SNetConnection();

  // Clears the aborted, finished and error state and the socket state, then
  // runs the transfer: on the worker thread (threaded), or here. False only
  // when the thread could not be started. While a transfer runs it does
  // nothing and answers true.
  bool Begin(bool threaded);
  // From the main thread while the transfer runs: marks it aborted with the
  // error "aborted" and interrupts the socket (InterruptSocket). Does
  // nothing otherwise.
  void Abort();
  bool IsRunning() const { return m_worker.IsRunning(); }
  // Waits for an ended worker thread and releases it.
  void Join() { m_worker.Join(); }

  bool HasError() const;
  bool IsAborted() const { return m_aborted.load(); }
  bool IsFinished() const { return m_finished.load(); }
  // The current step's status text, or the error text once an error is set.
  // Safe from any thread.
  SString StatusText() const;

  // Records a failure; only the first one's text is kept. Any thread.
  void SetError(const SString& text);
  // Sets the status text unless an error is set. Any thread.
  void SetStatus(const SString& text);

  // Configuration, on the main thread before Begin. A new URL drops the
  // credentials of the previous one.
  void SetUrl(const SUrl& url);
  void SetAuthenticationEnabled(bool enabled) { m_authEnabled = enabled; }
  // The command line's proxy override ("none", a proxy URL, or empty: not
  // given) and where environment variables are read (tests give a table).
  void SetProxySettings(const SString& override, const SEnvLookup& environment);
  // The text a CONNECT request carries as "User-Agent".
  void SetTunnelUserAgent(const SString& text) { m_tunnelUserAgent = text.Detach(); }
  // What an https transfer trusts besides the system's roots.
  void SetTlsTrust(const STlsTrust& trust) { m_trust.extraCaFile = trust.extraCaFile.Detach(); }

  // The transfer owns these: read them when no transfer runs, or from the
  // transfer's own thread, and copy them (Detach) to keep them elsewhere.
  // The password is handed out by reference only, so that no copy of it
  // is left in freed memory.
  const SUrl& Url() const { return m_url; }
  const SString& HostName() const { return m_hostName; }
  const SString& UserName() const { return m_userName; }
  const SString& Password() const { return m_password; }
  uint16_t Port() const { return m_port; }
  // The proxy of the running transfer (direct when none), with the proxy's
  // credentials; on the transfer's thread.
  const SProxyChoice& ProxyChoice() const { return m_proxy; }
  bool AuthenticationEnabled() const { return m_authEnabled; }
  bool Threaded() const { return m_threaded; }

  // For the transaction, on the transfer's thread:
  // Replaces the credentials for the rest of this exchange (after a
  // password prompt).
  void SetCredentials(const SString& user, const SString& password);
  // Asks the user for credentials on the main thread (CallOnMain) for
  // `who` (a host, or "the proxy HOST:PORT"); false when cancelled or
  // dropped. The fields come in as the current values.
  bool PromptCredentials(const SString& who, SString* user, SString* password);
  // Asks for the proxy's credentials after a 407 and keeps them for the
  // rest of this exchange; false when cancelled.
  bool PromptProxyCredentials();
  // Connects unless connected (to the proxy when there is one, then the
  // tunnel and TLS for https); false (with the error set) on failure.
  bool Connect();
  // Sends `size` bytes of request text and then what `body` gives, through
  // the send buffer, which is wiped afterwards (the text may carry
  // credentials). Connects first when not connected.
  void Send(const char* request, size_t size, SBodySource* body);
  // Receives up to `capacity` bytes into `bytes`: the count, 0 when the
  // server has closed (the socket is closed then), -1 on failure (with the
  // error set). A server that sends nothing for the stall timeout is a
  // failure of its own ("has sent nothing for N seconds"), so that a server
  // that stops talking cannot hold a transfer forever.
  int ReceiveSome(char* bytes, int capacity);

  // How long a receive waits for a first byte before the transfer fails
  // (the package requests take it from their network session, which the
  // preferences set). 0: for ever. On the main thread before Begin.
  static constexpr int kDefaultStallTimeoutMs = kDefaultSocketStallMs;
  void SetStallTimeoutMs(int ms) { m_stallMs = ms < 0 ? 0 : ms; }
  int StallTimeoutMs() const { return m_stallMs; }
  // The slowest a transfer may go on: once `windowMs` milliseconds have
  // passed since the first byte of a response (or since the last check),
  // a receive that finds fewer than `bytesPerSecond` on average over that
  // time fails the transfer as a stall does ("is sending too slowly"), so
  // that a trickling server cannot hold it for hours. 0 for either: no
  // floor. On the main thread before Begin.
  static constexpr int kDefaultSlowBytesPerSecond = 1024;
  static constexpr int kDefaultSlowWindowMs = 60 * 1000;
  void SetSlowLimit(int bytesPerSecond, int windowMs) {
    m_slowBytesPerSecond = bytesPerSecond < 0 ? 0 : bytesPerSecond;
    m_slowWindowMs = windowMs < 0 ? 0 : windowMs;
  }
  // Whether ReceiveSome may have to wait for the server: nothing has
  // arrived yet, nor within `graceMs` milliseconds (0: no waiting here).
  bool ReceiveWouldWait(int graceMs) const;
  // Runs `call` on the main thread when the transfer runs on the worker,
  // with the worker waiting; directly otherwise. False when the call was
  // dropped because the connection is being destroyed.
  bool CallOnMain(const std::function<bool()>& call, bool* answer);

  // From the main thread: stops the socket calls that wait and shuts the
  // socket down, so that a blocked connect, send or recv returns (a refused
  // body ends the transfer this way). The socket stays open until the
  // worker closes it: its number cannot be reused while a call may still
  // use it.
  void InterruptSocket();

 private:
  void Run();
  void Finished();
  void Stop();
  bool OpenSocket();
  void CloseSocket();
  bool ResolveHost();
  bool AllocateBuffer();
  // Wipes the credentials and puts back those the URL carries.
  void UseUrlCredentials();
  // Wipes the proxy's credentials and makes the choice direct.
  void ForgetProxy();
  // Runs the TLS handshake on the connected socket; false with the error set.
  bool StartTls(SSocketHandle socket);
  // Opens the socket when needed and connects it to the host or proxy.
  bool ConnectSocket();
  enum class ETunnel { kOpen, kAgain, kFailed };
  // Asks the proxy for a tunnel to the URL's host: open, again (after the
  // proxy's credentials were typed; the socket is closed) or failed.
  ETunnel OpenTunnel();
  // The host or proxy the socket connects to, for messages.
  SString PeerText() const;
  // Sends the whole block through the channel when one is open, else on
  // the socket; false with the error set.
  bool SendBytes(const char* bytes, int count);
  // The error of a failed receive: the stall, or the socket's error number.
  void SetReceiveError(int error);
  // Reads TLS records into `bytes` as long as more have arrived and room
  // is left: the count, 0 or -1 as STlsChannel::Receive answers.
  int ReceiveTlsRecords(char* bytes, int capacity);
  // Counts `count` bytes just received into the rate window; false (with
  // the error set) when the window has ended below the floor.
  bool KeepsPace(int count);
  // The server as messages name it: "host:port".
  SString ServerText() const;

  SNetTransaction* const m_transaction;

  SUrl m_url;
  SString m_userName;
  SString m_password;
  SString m_hostName;
  uint16_t m_port = 0;
  uint32_t m_address = 0;      // of the host, or of the proxy
  uint16_t m_connectPort = 0;  // the host's port, or the proxy's
  SString m_proxyOverride;
  SEnvLookup m_environment = ProcessEnvironment();
  SProxyChoice m_proxy;  // this transfer's; its password is the proxy's
  SString m_tunnelUserAgent;
  bool m_authEnabled = true;
  bool m_threaded = false;
  int m_stallMs = kDefaultStallTimeoutMs;
  int m_slowBytesPerSecond = kDefaultSlowBytesPerSecond;
  int m_slowWindowMs = kDefaultSlowWindowMs;
  // The rate window of the running exchange (worker only).
  bool m_windowOpen = false;
  std::chrono::steady_clock::time_point m_windowStart;
  int64_t m_windowBytes = 0;

  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_aborted{false};
  std::atomic<bool> m_stopping{false};
  // Set by InterruptSocket: the socket calls that wait give up.
  std::atomic<bool> m_interrupted{false};

  mutable std::mutex m_statusMutex;
  SResult m_result;  // the first error
  SString m_status;  // the current step

  std::mutex m_socketMutex;  // between the worker closing and Abort
  std::atomic<SSocketHandle> m_socket{kNoSocket};
  std::atomic<bool> m_socketOpen{false};
  bool m_connected = false;

  // The channel of an https transfer (open between its handshake and the
  // socket's close), and what it trusts. The worker's alone.
  STlsChannel m_tls;
  STlsTrust m_trust;
  // A TLS read that ended the session (0 or -1) after records had been
  // read into the same block: the next receive answers it.
  bool m_tlsEnded = false;
  int m_tlsEndCount = 0;

  std::unique_ptr<char[]> m_buffer;

  // Last, so that it is destroyed first; the destructor has stopped it by then.
  SThread m_worker;
};

#endif  // ORVA_NET_NET_CONNECTION_H_
