#include "net/net_connection.h"

#include <algorithm>
#include <new>

#include "framework/run_log.h"
#include "framework/secure_wipe.h"
#include "net/http_response.h"
#include "net/ipv4_address.h"
#include "framework/main_thread_call.h"
#include "net/password_prompt.h"
#include "net/proxy_request_line.h"
#include "net/system_proxy.h"
#include "string_ids.h"

namespace {

// A proxy's answer to CONNECT is a header only; one that grows past this
// is no answer.
constexpr int kMaxTunnelAnswerBytes = 64 * 1024;

}  // namespace

SNetConnection::SNetConnection(SNetTransaction* transaction) : m_transaction(transaction) {}

SNetConnection::~SNetConnection() {
  Stop();
  SecureWipe(&m_userName);
  SecureWipe(&m_password);
  ForgetProxy();
}

void SNetConnection::SetUrl(const SUrl& url) {
  m_url = url.Detached();
  UseUrlCredentials();
}

void SNetConnection::SetProxySettings(const SString& override, const SEnvLookup& environment) {
  m_proxyOverride = override.Detach();
  m_environment = environment ? environment : ProcessEnvironment();
}

void SNetConnection::UseUrlCredentials() {
  SecureWipe(&m_userName);
  SecureWipe(&m_password);
  SUrlAuthority authority;
  if (m_url.IsValid() && SUrl::SplitHostPart(m_url.HostPart(), &authority)) {
    m_userName = authority.user.Detach();
    m_password = authority.password.Detach();
  }
}

bool SNetConnection::Begin(bool threaded) {
  if (IsRunning()) return true;
  // A previous run has ended; release its thread.
  m_worker.Join();
  m_aborted = false;
  m_finished = false;
  m_stopping = false;
  m_interrupted = false;
  // A request is reused for several exchanges: an earlier failure must not
  // fail the next one before it starts.
  {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_result.Reset();
    m_status.Empty();
  }
  m_connected = false;
  m_threaded = threaded;
  m_transaction->Starting(threaded);
  if (threaded) {
    return m_worker.Start([this] {
      Run();
      Finished();
    });
  }
  Run();
  Finished();
  return true;
}

void SNetConnection::Abort() {
  if (!IsRunning()) return;
  m_aborted = true;
  SetError(SString(kStrAborted));
  m_transaction->Interrupted();
  InterruptSocket();
}

void SNetConnection::InterruptSocket() {
  m_interrupted = true;
  // Under the lock the worker closes with: the handle is still the open
  // socket while it is shut down here.
  std::lock_guard<std::mutex> lock(m_socketMutex);
  SSocketHandle socket = m_socket.load();
  if (socket != kNoSocket) SocketCalls().shutdown(socket);
}

void SNetConnection::Stop() {
  if (IsRunning()) {
    // Calls the worker waits for on the main thread are dropped: the main
    // thread is here, and will not run them.
    m_stopping = true;
    Abort();
  }
  m_worker.Join();
}

void SNetConnection::Run() {
  if (!m_url.IsValid()) {
    SetError(SString(kStrInvalidUrl));
    return;
  }
  // Chosen afresh for each transfer: the proxy's credentials typed for one
  // exchange go with it.
  SString proxyError;
  ForgetProxy();
  if (!ProxyForTransfer(m_url, m_proxyOverride, m_environment, &m_proxy, &proxyError)) {
    SetError(proxyError);
    ForgetProxy();
    return;
  }
  if (!m_proxy.direct) {
    RunLog(SString::Substitute(SString(kStrLogProxyUsed), m_url.TextWithoutCredentials(), m_proxy.DisplayText()));
  }
  if (!SocketCalls().startup()) {
    SetError(SString(kStrSocketFailed));
    return;
  }
  if (!HasError()) OpenSocket();
  if (!HasError() && ResolveHost() && !HasError()) m_transaction->Transact();
  CloseSocket();
  // The exchange is over: credentials typed for it go.
  UseUrlCredentials();
  ForgetProxy();
}

void SNetConnection::ForgetProxy() {
  // The proxy's password, from its URL or typed, goes from memory with it.
  SecureWipe(&m_proxy.user);
  SecureWipe(&m_proxy.password);
  m_proxy = SProxyChoice();
}

void SNetConnection::Finished() {
  {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (m_result.ok()) m_status.Empty();
  }
  m_finished = true;
  m_transaction->Completed();
}

bool SNetConnection::HasError() const {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  return !m_result.ok();
}

SString SNetConnection::StatusText() const {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  return m_result.ok() ? m_status.Detach() : m_result.error().Detach();
}

void SNetConnection::SetError(const SString& text) {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  m_result.Fail(text.Detach());
}

void SNetConnection::SetStatus(const SString& text) {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  if (m_result.ok()) m_status = text.Detach();
}

void SNetConnection::SetCredentials(const SString& user, const SString& password) {
  SecureWipe(&m_userName);
  SecureWipe(&m_password);
  m_userName = user.Detach();
  m_password = password.Detach();
}

bool SNetConnection::OpenSocket() {
  SSocketHandle socket = SocketCalls().open();
  if (socket == kNoSocket) {
    SetError(SString(kStrSocketFailed));
    return false;
  }
  std::lock_guard<std::mutex> lock(m_socketMutex);
  m_socket = socket;
  m_socketOpen = true;
  return true;
}

void SNetConnection::CloseSocket() {
  m_connected = false;
  m_tlsEnded = false;
  // The session goes before its socket; it sends nothing.
  m_tls.Close();
  std::lock_guard<std::mutex> lock(m_socketMutex);
  SSocketHandle socket = m_socket.exchange(kNoSocket);
  if (socket != kNoSocket) {
    SocketCalls().shutdown(socket);
    SocketCalls().close(socket);
  }
  m_socketOpen = false;
}

bool SNetConnection::ResolveHost() {
  UseUrlCredentials();
  SUrlAuthority authority;
  if (!SUrl::SplitHostPart(m_url.HostPart(), &authority)) {
    SetError(SString(kStrInvalidUrl));
    return false;
  }
  m_port = authority.hasPort ? authority.port : m_transaction->DefaultPort();
  m_hostName = authority.host.Detach();
  // Through a proxy only the proxy's name is looked up here; the proxy
  // finds the host.
  const SString& target = m_proxy.direct ? m_hostName : m_proxy.host;
  m_connectPort = m_proxy.direct ? m_port : m_proxy.port;
  SetStatus(SString::Substitute(SString(kStrLookingUpHost), target));
  // A numeric host is read by one exact rule on every build; one that looks
  // numeric but is not an exact dotted quad is not looked up as a name,
  // where the system's looser reading would make something of it.
  if (ParseDottedQuad(target, &m_address)) return true;
  if (LooksLikeNumericHost(target) || !SocketCalls().resolve(target, &m_address)) {
    SetError(SString(kStrResolveFailed));
    return false;
  }
  return true;
}

bool SNetConnection::AllocateBuffer() {
  if (m_buffer) return true;
  m_buffer.reset(new (std::nothrow) char[kTransferBufferSize]);
  if (!m_buffer) {
    SetError(SString(kStrNoReceiveBuffer));
    return false;
  }
  return true;
}

SString SNetConnection::PeerText() const {
  if (m_proxy.direct) return m_hostName;
  return SString::Substitute(SString(kStrProxyName), m_proxy.host + ":" + SString::FromUInt(m_proxy.port));
}

bool SNetConnection::ConnectSocket() {
  SetStatus(SString::Substitute(SString(kStrConnectingToHost), PeerText()));
  if (!m_socketOpen && !OpenSocket()) return false;
  SSocketHandle socket = m_socket.load();
  if (HasError() || socket == kNoSocket) return false;
  if (!SocketCalls().connect(socket, m_address, m_connectPort, &m_interrupted)) {
    int code = SocketCalls().lastError();
    SetError(SString::Substitute(SString(kStrConnectFailed), PeerText(), SString::FromInt(code)));
    return false;
  }
  return true;
}

bool SNetConnection::Connect() {
  if (m_connected) return true;
  if (HasError()) return false;
  const bool https = m_url.HasScheme(SUrl::HttpsScheme());
  for (;;) {
    if (!ConnectSocket()) return false;
    if (!https || m_proxy.direct) break;
    const ETunnel tunnel = OpenTunnel();
    if (tunnel == ETunnel::kOpen) break;
    if (tunnel == ETunnel::kFailed) return false;
    // The proxy's credentials were typed: ask again on a new connection.
    CloseSocket();
  }
  if (https && !StartTls(m_socket.load())) return false;
  m_connected = true;
  m_windowOpen = false;
  return !HasError();
}

SNetConnection::ETunnel SNetConnection::OpenTunnel() {
  const SString origin = m_hostName + ":" + SString::FromUInt(m_port);
  {
    const SSecretBytes request = HttpConnectRequest(m_hostName, m_port, m_tunnelUserAgent, m_proxy);
    if (!SendBytes(reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()))) {
      return ETunnel::kFailed;
    }
  }
  SHttpResponse response;
  char bytes[4096];
  int total = 0;
  int extra = 0;  // bytes after the header
  while (response.ReadingHeader()) {
    const int count = SocketCalls().recv(m_socket.load(), bytes, sizeof bytes, &m_interrupted, m_stallMs);
    if (count < 0) {
      SetReceiveError(SocketCalls().lastError());
      return ETunnel::kFailed;
    }
    total += count;
    if (count == 0 || total > kMaxTunnelAnswerBytes) break;
    extra = count - response.Feed(bytes, count);
  }
  if (!response.HeaderComplete()) {
    SetError(SString::Substitute(SString(kStrProxyBadAnswer), PeerText(), origin));
    return ETunnel::kFailed;
  }
  const int status = response.StatusCode();
  if (ConnectOpensTunnel(status)) {
    // The host speaks first only once TLS starts: bytes already here are
    // the proxy's, not the host's, and would spoil the handshake.
    if (extra > 0) {
      SetError(SString::Substitute(SString(kStrProxyBadAnswer), PeerText(), origin));
      return ETunnel::kFailed;
    }
    return ETunnel::kOpen;
  }
  if (status == 407 && m_authEnabled && response.BasicChallenge() == SHttpResponse::Challenge::kProxyBasic &&
      PromptProxyCredentials()) {
    return ETunnel::kAgain;
  }
  SetError(SString::Substitute(SString(kStrProxyRefusedTunnel), PeerText(), origin, SString::FromInt(status),
                               response.Reason()));
  return ETunnel::kFailed;
}

bool SNetConnection::PromptCredentials(const SString& who, SString* user, SString* password) {
  // What the prompt works on lives in a block the call owns: an abandoned
  // call may still be showing its dialog when the worker has gone. The
  // block wipes the credentials when the last of its owners lets it go.
  struct Fields {
    ~Fields() {
      SecureWipe(&user);
      SecureWipe(&password);
    }
    SString who, user, password;
  };
  auto fields = std::make_shared<Fields>();
  fields->who = who.Detach();
  fields->user = user->Detach();
  fields->password = password->Detach();
  bool accepted = false;
  bool ran = CallOnMain(
      [fields] {
        SString typedUser = fields->user.Detach();
        SString typedPassword = fields->password.Detach();
        bool ok = RunPasswordPrompt(fields->who, &typedUser, &typedPassword);
        if (ok) {
          SecureWipe(&fields->user);
          SecureWipe(&fields->password);
          fields->user = typedUser.Detach();
          fields->password = typedPassword.Detach();
        }
        SecureWipe(&typedUser);
        SecureWipe(&typedPassword);
        return ok;
      },
      &accepted);
  if (!ran || !accepted) return false;
  SecureWipe(user);
  SecureWipe(password);
  *user = fields->user.Detach();
  *password = fields->password.Detach();
  return true;
}

bool SNetConnection::PromptProxyCredentials() {
  if (m_proxy.direct) return false;
  SString user = m_proxy.user.Detach();
  SString password = m_proxy.password.Detach();
  const bool ok = PromptCredentials(PeerText(), &user, &password);
  if (ok) {
    SecureWipe(&m_proxy.user);
    SecureWipe(&m_proxy.password);
    m_proxy.user = user.Detach();
    m_proxy.password = password.Detach();
    m_proxy.hasCredentials = true;
  }
  SecureWipe(&user);
  SecureWipe(&password);
  return ok;
}

bool SNetConnection::StartTls(SSocketHandle socket) {
  SetStatus(SString::Substitute(SString(kStrTlsConnecting), m_hostName));
  m_tls.SetStallMs(m_stallMs);
  if (m_tls.Handshake(socket, m_hostName, m_trust, &m_interrupted)) return true;
  switch (m_tls.Failure()) {
    case ETlsFailure::kStopped:
      // An abort has set its error; a refused body its own.
      SetError(SString(kStrAborted));
      break;
    case ETlsFailure::kConnection:
      if (m_tls.SocketError() == kSocketStalled) {
        SetReceiveError(kSocketStalled);
      } else {
        SetError(SString::Substitute(SString(kStrConnectFailed), m_hostName,
                                     SString::FromInt(m_tls.SocketError())));
      }
      break;
    default:
      SetError(TlsFailureText(m_tls.Failure(), m_hostName, m_tls.Detail()));
      break;
  }
  return false;
}

bool SNetConnection::SendBytes(const char* bytes, int count) {
  int error = 0;
  if (m_tls.IsOpen()) {
    if (m_tls.Send(bytes, count, &m_interrupted) >= 0) return true;
    if (m_tls.Failure() != ETlsFailure::kConnection && m_tls.Failure() != ETlsFailure::kStopped) {
      SetError(TlsFailureText(m_tls.Failure(), m_hostName, m_tls.Detail()));
      return false;
    }
    error = m_tls.SocketError();
  } else {
    if (SocketCalls().send(m_socket.load(), bytes, count, &m_interrupted) >= 0) return true;
    error = SocketCalls().lastError();
  }
  SetError(SString::Substitute(SString(kStrSendFailed), SString::FromInt(error)));
  return false;
}

SString SNetConnection::ServerText() const {
  SString server = m_hostName;
  if (m_port != 0) server += ":" + SString::FromUInt(m_port);
  return server;
}

bool SNetConnection::KeepsPace(int count) {
  if (m_slowBytesPerSecond <= 0 || m_slowWindowMs <= 0) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!m_windowOpen) {
    // The window opens with the first bytes: how long a server thinks
    // before it answers is the stall limit's business.
    m_windowOpen = true;
    m_windowStart = now;
    m_windowBytes = 0;
    return true;
  }
  m_windowBytes += count;
  const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_windowStart).count();
  if (elapsedMs < m_slowWindowMs) return true;
  const int64_t rate = m_windowBytes * 1000 / elapsedMs;
  if (rate < m_slowBytesPerSecond) {
    SetError(SString::Substitute(SString(kStrServerTooSlow), ServerText(),
                                 SString::FromUInt(static_cast<uint32_t>(rate)),
                                 SString::FromUInt(static_cast<uint32_t>(m_slowBytesPerSecond))));
    return false;
  }
  m_windowStart = now;
  m_windowBytes = 0;
  return true;
}

void SNetConnection::SetReceiveError(int error) {
  if (error == kSocketStalled && !m_interrupted.load()) {
    // The server stopped talking: say which one, and for how long.
    const SString server = ServerText();
    SetError(SString::Substitute(SString(kStrServerSilent), server,
                                 SString::FromUInt(static_cast<uint32_t>(m_stallMs / 1000))));
    return;
  }
  SetError(SString::Substitute(SString(kStrSendFailed), SString::FromInt(error)));
}

void SNetConnection::Send(const char* request, size_t size, SBodySource* body) {
  if (!Connect()) return;
  if (!AllocateBuffer()) return;
  size_t offset = 0;
  int used = 0;  // the most of the buffer any block filled
  int filled;
  do {
    if (HasError()) break;
    filled = 0;
    size_t take = std::min(size - offset, static_cast<size_t>(kTransferBufferSize));
    if (take > 0) {
      std::copy(request + offset, request + offset + take, m_buffer.get());
      offset += take;
      filled = static_cast<int>(take);
    }
    if (filled < kTransferBufferSize && body != nullptr) {
      int count = kTransferBufferSize - filled;
      if (body->Read(m_buffer.get() + filled, &count) && count > 0) {
        if (count > kTransferBufferSize - filled) count = kTransferBufferSize - filled;
        filled += count;
      }
    }
    used = std::max(used, filled);
    if (filled > 0) SendBytes(m_buffer.get(), filled);
  } while (!HasError() && filled > 0);
  // The request text may carry credentials; the buffer lives on with the
  // connection and is reused for other data.
  SecureWipe(m_buffer.get(), static_cast<size_t>(used));
}

int SNetConnection::ReceiveSome(char* bytes, int capacity) {
  if (m_tls.IsOpen()) {
    const int count = ReceiveTlsRecords(bytes, capacity);
    if (count < 0 && m_tls.ClosedWithoutNotify() && m_transaction->ResponseComplete()) {
      // Everything announced has come: the missing close_notify cut
      // nothing.
      CloseSocket();
      return 0;
    }
    if (count < 0) {
      if (m_tls.Failure() == ETlsFailure::kConnection) {
        SetReceiveError(m_tls.SocketError());
      } else if (m_tls.Failure() == ETlsFailure::kStopped) {
        SetError(SString(kStrAborted));
      } else {
        SetError(TlsFailureText(m_tls.Failure(), m_hostName, m_tls.Detail()));
      }
      return -1;
    }
    if (count == 0) CloseSocket();
    if (count > 0 && !KeepsPace(count)) return -1;
    return count;
  }
  const SSocketHandle socket = m_socket.load();
  int count = SocketCalls().recv(socket, bytes, capacity, &m_interrupted, m_stallMs);
  if (count < 0) {
    SetReceiveError(SocketCalls().lastError());
    return -1;
  }
  if (count == 0) CloseSocket();
  if (count > 0 && !KeepsPace(count)) return -1;
  return count;
}

// A TLS read gives at most one record (16 KiB); the records that have
// arrived already are read into the same block, so that a fast transfer
// hands the main thread full blocks as it does in the clear, and wakes it
// as seldom. A read that ends the session after some records were taken
// is kept and answered by the next call, which hands on those first.
int SNetConnection::ReceiveTlsRecords(char* bytes, int capacity) {
  if (m_tlsEnded) return m_tlsEndCount;
  int total = 0;
  for (;;) {
    const int count = m_tls.Receive(bytes + total, capacity - total, &m_interrupted);
    if (count <= 0) {
      if (total == 0) return count;
      m_tlsEnded = true;
      m_tlsEndCount = count;
      return total;
    }
    total += count;
    if (total >= capacity) return total;
    if (m_tls.Pending() == 0 && SocketCalls().available(m_socket.load()) == 0) return total;
  }
}

bool SNetConnection::ReceiveWouldWait(int graceMs) const {
  SSocketHandle socket = m_socket.load();
  if (socket == kNoSocket) return true;
  // Bytes the channel has decrypted already wait in no socket.
  if (m_tls.IsOpen() && m_tls.Pending() > 0) return false;
  if (SocketCalls().available(socket) > 0) return false;
  // A closed or failed socket ends the wait too; only bytes count.
  if (graceMs <= 0 || !SocketCalls().waitReadable(socket, graceMs)) return true;
  return SocketCalls().available(socket) == 0;
}

bool SNetConnection::CallOnMain(const std::function<bool()>& call, bool* answer) {
  if (!m_threaded || !m_worker.OnWorkerThread()) {
    *answer = call();
    return true;
  }
  return CallOnMainThread(call, m_stopping, answer);
}
