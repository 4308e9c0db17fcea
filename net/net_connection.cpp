#include "net/net_connection.h"

#include <new>

#include "net/main_thread_call.h"
#include "string_ids.h"

SNetConnection::SNetConnection(SNetTransaction* transaction) : m_transaction(transaction) {}

SNetConnection::~SNetConnection() { Stop(); }

bool SNetConnection::Begin(bool threaded) {
  if (IsRunning()) return true;
  // A previous run has ended; release its thread.
  m_worker.Join();
  m_aborted = false;
  m_finished = false;
  m_stopping = false;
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
  std::lock_guard<std::mutex> lock(m_socketMutex);
  SSocketHandle socket = m_socket.load();
  if (socket == kNoSocket) return;
  SocketCalls().shutdown(socket);
  if (AbortClosesSocket()) {
    SocketCalls().close(socket);
    m_socket = kNoSocket;
    m_socketOpen = false;
  }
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
  SString host = m_url.HostPart().Detach();
  int at = host.Find('@');
  if (at >= 0) {
    SString credentials = host.Left(at);
    host = host.Mid(at + 1);
    int colon = credentials.Find(':');
    if (colon >= 0) {
      m_userName = credentials.Left(colon);
      m_password = credentials.Mid(colon + 1);
    } else {
      m_userName = credentials;
    }
  }
  int colon = host.ReverseFind(':');
  if (colon > 0) {
    uint32_t port = 0;
    for (int i = colon + 1; i < host.GetLength() && host[i] >= '0' && host[i] <= '9'; ++i) {
      port = port * 10 + static_cast<uint32_t>(host[i] - '0');
      if (port > 0xFFFF) port = 0x10000;  // saturate; cut to 16 bits below
    }
    m_port = static_cast<uint16_t>(port);
    host = host.Left(colon);
  } else {
    m_port = m_transaction->DefaultPort();
  }
  m_hostName = host;
  SetStatus(SString::Substitute(SString(kStrLookingUpHost), m_hostName));
  if (!SocketCalls().resolve(m_hostName, &m_address)) {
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
  if (!SocketCalls().connect(socket, m_address, m_port)) {
    int code = SocketCalls().lastError();
    SetError(SString::Substitute(SString(kStrConnectFailed), m_hostName, SString::FromInt(code)));
    return false;
  }
  m_connected = true;
  return !HasError();
}

void SNetConnection::Send(const std::string& request, SBodySource* body) {
  if (!Connect()) return;
  if (!AllocateBuffer()) return;
  size_t offset = 0;
  int filled;
  do {
    if (HasError()) return;
    filled = 0;
    size_t take = request.size() - offset;
    if (take > static_cast<size_t>(kTransferBufferSize)) take = kTransferBufferSize;
    if (take > 0) {
      request.copy(m_buffer.get(), take, offset);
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
    if (filled > 0 && SocketCalls().send(m_socket.load(), m_buffer.get(), filled) < 0) {
      SetError(SString::Substitute(SString(kStrSendFailed), SString::FromInt(SocketCalls().lastError())));
    }
  } while (!HasError() && filled > 0);
}

int SNetConnection::ReceiveSome(char* bytes, int capacity) {
  int count = SocketCalls().recv(m_socket.load(), bytes, capacity);
  if (count < 0) {
    SetError(SString::Substitute(SString(kStrSendFailed), SString::FromInt(SocketCalls().lastError())));
    return -1;
  }
  if (count == 0) CloseSocket();
  return count;
}

bool SNetConnection::ReceiveWouldWait() const {
  SSocketHandle socket = m_socket.load();
  return socket == kNoSocket || SocketCalls().available(socket) == 0;
}

bool SNetConnection::CallOnMain(const std::function<bool()>& call, bool* answer) {
  if (!m_threaded || !m_worker.OnWorkerThread()) {
    *answer = call();
    return true;
  }
  return CallOnMainThread(call, m_stopping, answer);
}
