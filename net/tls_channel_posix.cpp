#include "net/tls_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "net/ipv4_address.h"

// OpenSSL reads and writes through a BIO of our own whose calls are the
// socket table's, so that the stop flag and the stall limit hold inside a
// handshake and a record as they do for plain data.
struct STlsChannel::Session {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  SSocketHandle socket = kNoSocket;
  // The stall limit the socket receives wait out (STlsChannel::SetStallMs).
  int stallMs = kDefaultSocketStallMs;
  // The stop flag of the call in progress, for the BIO's calls.
  const std::atomic<bool>* stop = nullptr;
  // The socket's error number of the last failed BIO call (0: none). Kept
  // here because OpenSSL may change errno before the channel looks.
  int socketError = 0;

  ~Session() {
    if (ssl != nullptr) SSL_free(ssl);  // frees the BIO with it
    if (context != nullptr) SSL_CTX_free(context);
  }
};

namespace {

using Session = STlsChannel::Session;

int BioWrite(BIO* bio, const char* bytes, int count) {
  auto* session = static_cast<Session*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  int sent = SocketCalls().send(session->socket, bytes, count, session->stop);
  if (sent < 0) session->socketError = SocketCalls().lastError();
  return sent;
}

int BioRead(BIO* bio, char* bytes, int count) {
  auto* session = static_cast<Session*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  int got = SocketCalls().recv(session->socket, bytes, count, session->stop, session->stallMs);
  if (got < 0) session->socketError = SocketCalls().lastError();
  return got;
}

long BioControl(BIO*, int command, long, void*) {
  // The socket calls do not buffer: a flush has nothing to do. Nothing
  // else is asked of a source/sink BIO that OpenSSL's record layer needs.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// The method is made once per process and never freed (OpenSSL keeps a
// pointer to it in every BIO made from it).
BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orva socket");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

// OpenSSL's reason for the oldest error in its queue, which it then clears.
SString TakeErrorReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return SString();
  const char* reason = ERR_reason_error_string(code);
  return SString(reason != nullptr ? reason : "unknown error");
}

// The failure kind of a certificate the verification refused.
ETlsFailure FailureOfVerifyResult(long result) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return ETlsFailure::kWrongName;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ETlsFailure::kExpired;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
      return ETlsFailure::kUntrusted;
    default:
      return ETlsFailure::kHandshake;
  }
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

}  // namespace

STlsChannel::STlsChannel() = default;

STlsChannel::~STlsChannel() = default;

bool STlsChannel::IsOpen() const { return m_session != nullptr; }

void STlsChannel::Close() { m_session.reset(); }

int STlsChannel::Pending() const {
  return m_session != nullptr ? SSL_pending(m_session->ssl) : 0;
}

bool STlsChannel::Handshake(SSocketHandle socket, const SString& host, const STlsTrust& trust,
                            const std::atomic<bool>* stop) {
  Close();
  m_failure = ETlsFailure::kNone;
  m_socketError = 0;
  m_detail.Empty();
  ERR_clear_error();

  auto session = std::make_unique<Session>();
  session->socket = socket;
  session->stallMs = m_stallMs;
  session->stop = stop;
  BIO_METHOD* method = SocketBioMethod();
  session->context = method != nullptr ? SSL_CTX_new(TLS_client_method()) : nullptr;
  if (session->context == nullptr) {
    Fail(ETlsFailure::kUnavailable, 0, TakeErrorReason());
    return false;
  }
  SSL_CTX* context = session->context;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // The system's CA bundle, and the caller's extra roots beside it. A
  // missing system bundle is not fatal here: verification then fails as
  // "untrusted", which is what the user needs to hear.
  SSL_CTX_set_default_verify_paths(context);
  if (!trust.extraCaFile.IsEmpty() &&
      SSL_CTX_load_verify_locations(context, trust.extraCaFile.c_str(), nullptr) != 1) {
    Fail(ETlsFailure::kHandshake, 0, TakeErrorReason());
    return false;
  }
  session->ssl = SSL_new(context);
  BIO* bio = session->ssl != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) {
    Fail(ETlsFailure::kUnavailable, 0, TakeErrorReason());
    return false;
  }
  BIO_set_data(bio, session.get());
  SSL_set_bio(session->ssl, bio, bio);  // the SSL owns the BIO from here

  // The name the certificate must carry: an IPv4 address is matched against
  // the certificate's IP entries and is not sent as the server name (SNI
  // carries names only).
  uint32_t address = 0;
  bool numeric = ParseDottedQuad(host, &address);
  X509_VERIFY_PARAM* param = SSL_get0_param(session->ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named = numeric ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                       : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1 &&
                             SSL_set_tlsext_host_name(session->ssl, host.c_str()) == 1;
  if (!named || host.IsEmpty()) {
    Fail(ETlsFailure::kHandshake, 0, TakeErrorReason());
    return false;
  }

  int rc = SSL_connect(session->ssl);
  if (rc != 1) {
    const long verified = SSL_get_verify_result(session->ssl);
    SString reason = TakeErrorReason();
    if (Stopped(stop)) {
      Fail(ETlsFailure::kStopped, session->socketError, SString());
    } else if (verified != X509_V_OK) {
      Fail(FailureOfVerifyResult(verified), 0, SString(X509_verify_cert_error_string(verified)));
    } else if (session->socketError != 0) {
      Fail(ETlsFailure::kConnection, session->socketError, SString());
    } else {
      Fail(ETlsFailure::kHandshake, 0, reason.IsEmpty() ? SString("connection closed") : reason);
    }
    return false;
  }
  session->stop = nullptr;
  m_session = std::move(session);
  return true;
}

int STlsChannel::Send(const char* bytes, int count, const std::atomic<bool>* stop) {
  if (m_session == nullptr) return -1;
  m_session->stop = stop;
  int sent = 0;
  while (sent < count) {
    int n = SSL_write(m_session->ssl, bytes + sent, count - sent);
    if (n <= 0) {
      SString reason = TakeErrorReason();
      if (Stopped(stop)) {
        Fail(ETlsFailure::kStopped, m_session->socketError, SString());
      } else if (m_session->socketError != 0) {
        Fail(ETlsFailure::kConnection, m_session->socketError, SString());
      } else {
        Fail(ETlsFailure::kHandshake, 0, reason);
      }
      m_session->stop = nullptr;
      return -1;
    }
    sent += n;
  }
  m_session->stop = nullptr;
  return sent;
}

int STlsChannel::Receive(char* bytes, int capacity, const std::atomic<bool>* stop) {
  if (m_session == nullptr) return -1;
  if (capacity <= 0) return 0;
  m_session->stop = stop;
  int n = SSL_read(m_session->ssl, bytes, capacity);
  m_session->stop = nullptr;
  if (n > 0) return n;
  const int error = SSL_get_error(m_session->ssl, n);
  SString reason = TakeErrorReason();
  // Only a close_notify is an end: a connection that simply closes could
  // have been cut by anyone on the way, and a body read to the end of the
  // connection would then be taken whole.
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  if (Stopped(stop)) {
    Fail(ETlsFailure::kStopped, m_session->socketError, SString());
  } else if (m_session->socketError != 0) {
    Fail(ETlsFailure::kConnection, m_session->socketError, SString());
  } else {
    Fail(ETlsFailure::kHandshake, 0, reason.IsEmpty() ? SString("connection closed") : reason);
  }
  return -1;
}
