#include "net/net_connection.h"

#include <algorithm>
#include <new>

#include "framework/secure_wipe.h"
#include "net/ipv4_address.h"
#include "framework/main_thread_call.h"
#include "string_ids.h"

SNetConnection::SNetConnection(SNetTransaction* transaction) : m_transaction(transaction) {}

SNetConnection::~SNetConnection() {
  Stop();
  SecureWipe(&m_userName);
  SecureWipe(&m_password);
}

void SNetConnection::SetUrl(const SUrl& url) {
  m_url = url.Detached();
  UseUrlCredentials();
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
  if (!SocketCalls().startup()) {
    SetError(SString(kStrSocketFailed));
    return;
  }
  if (!HasError()) OpenSocket();
  if (!HasError() && ResolveHost() && !HasError()) m_transaction->Transact();
  CloseSocket();
  // The exchange is over: credentials typed for it go.
  UseUrlCredentials();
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
  SetStatus(SString::Substitute(SString(kStrLookingUpHost), m_hostName));
  // A numeric host is read by one exact rule on every build; one that looks
  // numeric but is not an exact dotted quad is not looked up as a name,
  // where the system's looser reading would make something of it.
  if (ParseDottedQuad(m_hostName, &m_address)) return true;
  if (LooksLikeNumericHost(m_hostName) || !SocketCalls().resolve(m_hostName, &m_address)) {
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

bool SNetConnection::Connect() {
  if (m_connected) return true;
  if (HasError()) return false;
  SetStatus(SString::Substitute(SString(kStrConnectingToHost), m_hostName));
  if (!m_socketOpen && !OpenSocket()) return false;
  SSocketHandle socket = m_socket.load();
  if (HasError() || socket == kNoSocket) return false;
  if (!SocketCalls().connect(socket, m_address, m_port, &m_interrupted)) {
    int code = SocketCalls().lastError();
    SetError(SString::Substitute(SString(kStrConnectFailed), m_hostName, SString::FromInt(code)));
    return false;
  }
  m_connected = true;
  return !HasError();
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
    if (filled > 0 && SocketCalls().send(m_socket.load(), m_buffer.get(), filled, &m_interrupted) < 0) {
      SetError(SString::Substitute(SString(kStrSendFailed), SString::FromInt(SocketCalls().lastError())));
    }
  } while (!HasError() && filled > 0);
  // The request text may carry credentials; the buffer lives on with the
  // connection and is reused for other data.
  SecureWipe(m_buffer.get(), static_cast<size_t>(used));
}

int SNetConnection::ReceiveSome(char* bytes, int capacity) {
  const SSocketHandle socket = m_socket.load();
  int count = SocketCalls().recv(socket, bytes, capacity, &m_interrupted, m_stallMs);
  if (count < 0) {
    const int error = SocketCalls().lastError();
    if (error == kSocketStalled && !m_interrupted.load()) {
      // The server stopped talking: say which one, and for how long.
      SString server = m_hostName;
      if (m_port != 0) server += ":" + SString::FromUInt(m_port);
      SetError(SString::Substitute(SString(kStrServerSilent), server,
                                   SString::FromUInt(static_cast<uint32_t>(m_stallMs / 1000))));
      return -1;
    }
    SetError(SString::Substitute(SString(kStrSendFailed), SString::FromInt(error)));
    return -1;
  }
  if (count == 0) CloseSocket();
  return count;
}

bool SNetConnection::ReceiveWouldWait(int graceMs) const {
  SSocketHandle socket = m_socket.load();
  if (socket == kNoSocket) return true;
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
