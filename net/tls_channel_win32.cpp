#include "net/tls_channel.h"

#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/ipv4_address.h"

// Schannel through SSPI does the TLS; the bytes go through the socket call
// table, so the stop flag and the stall limit hold here as for plain data.
// Schannel is told to leave the certificate to us (manual validation): the
// chain is built and checked against the system's store with crypt32's SSL
// policy, whose answer tells a wrong name from an expired or untrusted
// certificate.
struct STlsChannel::Session {
  CredHandle credentials;
  bool haveCredentials = false;
  CtxtHandle context;
  bool haveContext = false;
  SecPkgContext_StreamSizes sizes;
  SSocketHandle socket = kNoSocket;
  // The stall limit the socket receives wait out (STlsChannel::SetStallMs).
  int stallMs = kDefaultSocketStallMs;
  // Encrypted bytes received and not yet decrypted.
  std::vector<char> incoming;
  size_t incomingUsed = 0;
  // Plain bytes decrypted and not yet handed out.
  std::vector<char> plain;
  size_t plainOffset = 0;
  // The socket's error number of the last failed call (0: none).
  int socketError = 0;
  bool peerClosed = false;

  ~Session() {
    if (haveContext) ::DeleteSecurityContext(&context);
    if (haveCredentials) ::FreeCredentialsHandle(&credentials);
  }
};

namespace {

using Session = STlsChannel::Session;

// The largest TLS record with its header and trailer, and room for a
// handshake flight of several records before Schannel takes them.
constexpr size_t kMaxIncoming = 64 * 1024;

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

SString HexStatus(long status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return SString(text);
}

// Receives more encrypted bytes after those held: false on failure, on a
// stop or when the peer closed (peerClosed then).
bool ReceiveMore(Session* session, const std::atomic<bool>* stop) {
  if (session->incoming.size() < kMaxIncoming) session->incoming.resize(kMaxIncoming);
  if (session->incomingUsed >= session->incoming.size()) return false;
  char* at = session->incoming.data() + session->incomingUsed;
  int room = static_cast<int>(session->incoming.size() - session->incomingUsed);
  int got = SocketCalls().recv(session->socket, at, room, stop, session->stallMs);
  if (got < 0) {
    session->socketError = SocketCalls().lastError();
    return false;
  }
  if (got == 0) {
    session->peerClosed = true;
    return false;
  }
  session->incomingUsed += static_cast<size_t>(got);
  return true;
}

bool SendAll(Session* session, const char* bytes, int count, const std::atomic<bool>* stop) {
  if (count <= 0) return true;
  if (SocketCalls().send(session->socket, bytes, count, stop) == count) return true;
  session->socketError = SocketCalls().lastError();
  return false;
}

// Keeps the `extra` bytes at the end of the incoming buffer (those Schannel
// did not take) at its start.
void KeepExtra(Session* session, unsigned long extra) {
  if (extra > 0 && extra <= session->incomingUsed) {
    std::memmove(session->incoming.data(), session->incoming.data() + session->incomingUsed - extra, extra);
    session->incomingUsed = extra;
  } else {
    session->incomingUsed = 0;
  }
}

// The failure kind of a certificate the SSL policy refused.
ETlsFailure FailureOfPolicyError(DWORD error) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return ETlsFailure::kWrongName;
    case static_cast<DWORD>(CERT_E_EXPIRED):
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
      return ETlsFailure::kExpired;
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
      return ETlsFailure::kUntrusted;
    default:
      return ETlsFailure::kHandshake;
  }
}

// Whether `certificate` names the IPv4 `address` (host byte order) among
// its subject's alternative names (iPAddress entries), the one place an
// address is matched.
bool NamesAddress(PCCERT_CONTEXT certificate, uint32_t address) {
  const CERT_INFO* info = certificate->pCertInfo;
  PCERT_EXTENSION extension = ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  const BYTE wanted[4] = {static_cast<BYTE>(address >> 24), static_cast<BYTE>(address >> 16),
                          static_cast<BYTE>(address >> 8), static_cast<BYTE>(address)};
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
            std::memcmp(entry.IPAddress.pbData, wanted, 4) == 0;
  }
  ::LocalFree(names);
  return found;
}

// The failure kind of the chain's own error flags (0 when it has none that
// count). Revocation is not asked for, so its "unknown" flags do not count.
ETlsFailure FailureOfTrustErrors(DWORD errors) {
  errors &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  if (errors == 0) return ETlsFailure::kNone;
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return ETlsFailure::kExpired;
  if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) return ETlsFailure::kUntrusted;
  return ETlsFailure::kHandshake;
}

// Verifies the server's certificate of the finished handshake for `host`:
// kNone when it is good. The SSL policy's answer decides, and the chain's
// own error flags too: not every policy implementation (Wine's) fails a
// chain that ends at no root at all.
ETlsFailure VerifyServer(Session* session, const SString& host, SString* detail) {
  PCCERT_CONTEXT certificate = nullptr;
  SECURITY_STATUS status =
      ::QueryContextAttributesA(&session->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (status != SEC_E_OK || certificate == nullptr) {
    *detail = "no server certificate";
    return ETlsFailure::kHandshake;
  }
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {serverAuth};
  CERT_CHAIN_PARA chainPara;
  std::memset(&chainPara, 0, sizeof chainPara);
  chainPara.cbSize = sizeof chainPara;
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The certificates the server sent come with the certificate's own store,
  // so intermediate authorities it sent are found.
  if (!::CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr,
                                 &chain) ||
      chain == nullptr) {
    *detail = HexStatus(static_cast<long>(::GetLastError()));
    ::CertFreeCertificateContext(certificate);
    return ETlsFailure::kUntrusted;
  }
  // A name is checked by the policy. An address is matched against the
  // certificate's iPAddress entries here, since not every policy
  // implementation reads them: the policy then checks all but the name.
  uint32_t address = 0;
  const bool numeric = ParseDottedQuad(host, &address);
  std::wstring wideHost;  // the policy reads UTF-16; a host is ASCII
  for (const char* c = host.c_str(); *c != '\0'; ++c) wideHost += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA sslPara;
  std::memset(&sslPara, 0, sizeof sslPara);
  sslPara.cbSize = sizeof sslPara;
  sslPara.dwAuthType = AUTHTYPE_SERVER;
  sslPara.pwszServerName = numeric ? nullptr : wideHost.data();
  CERT_CHAIN_POLICY_PARA policyPara;
  std::memset(&policyPara, 0, sizeof policyPara);
  policyPara.cbSize = sizeof policyPara;
  policyPara.pvExtraPolicyPara = &sslPara;
  CERT_CHAIN_POLICY_STATUS policyStatus;
  std::memset(&policyStatus, 0, sizeof policyStatus);
  policyStatus.cbSize = sizeof policyStatus;
  const BOOL checked = ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policyStatus);
  const DWORD trustErrors = chain->TrustStatus.dwErrorStatus;
  ::CertFreeCertificateChain(chain);
  const bool namesAddress = numeric && NamesAddress(certificate, address);
  ::CertFreeCertificateContext(certificate);
  if (!checked) {
    *detail = HexStatus(static_cast<long>(::GetLastError()));
    return ETlsFailure::kHandshake;
  }
  ETlsFailure failure = ETlsFailure::kNone;
  if (policyStatus.dwError != 0) {
    *detail = HexStatus(static_cast<long>(policyStatus.dwError));
    failure = FailureOfPolicyError(policyStatus.dwError);
  }
  // A policy answer without a kind of its own, or none at all: the chain's
  // flags may still tell one.
  if (failure == ETlsFailure::kNone || failure == ETlsFailure::kHandshake) {
    ETlsFailure chainFailure = FailureOfTrustErrors(trustErrors);
    if (chainFailure != ETlsFailure::kNone) {
      if (failure == ETlsFailure::kNone) *detail = HexStatus(static_cast<long>(trustErrors));
      failure = chainFailure;
    }
  }
  if (failure == ETlsFailure::kNone && numeric && !namesAddress) {
    *detail = "address not in the certificate";
    failure = ETlsFailure::kWrongName;
  }
  return failure;
}

}  // namespace

STlsChannel::STlsChannel() = default;

STlsChannel::~STlsChannel() = default;

bool STlsChannel::IsOpen() const { return m_session != nullptr; }

void STlsChannel::Close() { m_session.reset(); }

int STlsChannel::Pending() const {
  if (m_session == nullptr) return 0;
  return static_cast<int>(m_session->plain.size() - m_session->plainOffset);
}

bool STlsChannel::Handshake(SSocketHandle socket, const SString& host, const STlsTrust&,
                            const std::atomic<bool>* stop) {
  Close();
  m_failure = ETlsFailure::kNone;
  m_socketError = 0;
  m_detail.Empty();
  if (host.IsEmpty()) {
    Fail(ETlsFailure::kHandshake, 0, "no host");
    return false;
  }

  auto session = std::make_unique<Session>();
  session->socket = socket;
  session->stallMs = m_stallMs;
  SCHANNEL_CRED credentials;
  std::memset(&credentials, 0, sizeof credentials);
  credentials.dwVersion = SCHANNEL_CRED_VERSION;
  // TLS 1.2 only: older versions are refused, and a newer one cannot be
  // asked for through this structure.
  credentials.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  char package[] = UNISP_NAME_A;
  TimeStamp expiry;
  SECURITY_STATUS status = ::AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                        &credentials, nullptr, nullptr, &session->credentials,
                                                        &expiry);
  if (status != SEC_E_OK) {
    Fail(ETlsFailure::kUnavailable, 0, HexStatus(status));
    return false;
  }
  session->haveCredentials = true;

  // The target name: the server name sent to the server. An IPv4 address
  // is no server name, so none is sent for it.
  uint32_t address = 0;
  std::string target = ParseDottedQuad(host, &address) ? std::string() : std::string(host.c_str());
  const unsigned long requested = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
  bool first = true;
  for (;;) {
    SecBuffer in[2];
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = session->incoming.data();
    in[0].cbBuffer = static_cast<unsigned long>(session->incomingUsed);
    in[1].BufferType = SECBUFFER_EMPTY;
    in[1].pvBuffer = nullptr;
    in[1].cbBuffer = 0;
    SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
    SecBuffer out[1];
    out[0].BufferType = SECBUFFER_TOKEN;
    out[0].pvBuffer = nullptr;
    out[0].cbBuffer = 0;
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
    unsigned long attributes = 0;
    status = ::InitializeSecurityContextA(
        &session->credentials, first ? nullptr : &session->context,
        first && !target.empty() ? target.data() : nullptr, requested, 0, 0, first ? nullptr : &inDesc, 0,
        first ? &session->context : nullptr, &outDesc, &attributes, &expiry);
    if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) session->haveContext = true;
    first = false;
    // What Schannel has to say goes out first, also on some failures (an
    // alert the server should hear).
    if (out[0].pvBuffer != nullptr) {
      bool sent = SendAll(session.get(), static_cast<const char*>(out[0].pvBuffer),
                          static_cast<int>(out[0].cbBuffer), stop);
      ::FreeContextBuffer(out[0].pvBuffer);
      if (!sent && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) {
        Fail(Stopped(stop) ? ETlsFailure::kStopped : ETlsFailure::kConnection, session->socketError, SString());
        return false;
      }
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      // Part of a record: keep it and read the rest.
    } else if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK) {
      KeepExtra(session.get(), in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0);
      if (status == SEC_E_OK) break;
      // The first call only writes the greeting: the answer is to be read.
      if (session->incomingUsed > 0) continue;
    } else {
      Fail(Stopped(stop) ? ETlsFailure::kStopped : ETlsFailure::kHandshake, 0, HexStatus(status));
      return false;
    }
    if (!ReceiveMore(session.get(), stop)) {
      if (Stopped(stop)) {
        Fail(ETlsFailure::kStopped, session->socketError, SString());
      } else if (session->socketError != 0) {
        Fail(ETlsFailure::kConnection, session->socketError, SString());
      } else {
        Fail(ETlsFailure::kHandshake, 0, session->peerClosed ? "connection closed" : "handshake too large");
      }
      return false;
    }
  }

  SString detail;
  ETlsFailure verified = VerifyServer(session.get(), host, &detail);
  if (verified != ETlsFailure::kNone) {
    Fail(verified, 0, detail);
    return false;
  }
  status = ::QueryContextAttributesA(&session->context, SECPKG_ATTR_STREAM_SIZES, &session->sizes);
  if (status != SEC_E_OK) {
    Fail(ETlsFailure::kHandshake, 0, HexStatus(status));
    return false;
  }
  m_session = std::move(session);
  return true;
}

int STlsChannel::Send(const char* bytes, int count, const std::atomic<bool>* stop) {
  if (m_session == nullptr) return -1;
  Session* session = m_session.get();
  const SecPkgContext_StreamSizes& sizes = session->sizes;
  std::vector<char> record(sizes.cbHeader + sizes.cbMaximumMessage + sizes.cbTrailer);
  int sent = 0;
  while (sent < count) {
    unsigned long piece = static_cast<unsigned long>(count - sent);
    if (piece > sizes.cbMaximumMessage) piece = sizes.cbMaximumMessage;
    std::memcpy(record.data() + sizes.cbHeader, bytes + sent, piece);
    SecBuffer buffers[4];
    buffers[0] = {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
    buffers[1] = {piece, SECBUFFER_DATA, record.data() + sizes.cbHeader};
    buffers[2] = {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + piece};
    buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = ::EncryptMessage(&session->context, 0, &desc, 0);
    // The record may carry secrets (credentials): it does not outlive the
    // call in readable form.
    if (status != SEC_E_OK) {
      SecureZeroMemory(record.data(), record.size());
      Fail(ETlsFailure::kHandshake, 0, HexStatus(status));
      return -1;
    }
    const int length = static_cast<int>(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    if (!SendAll(session, record.data(), length, stop)) {
      SecureZeroMemory(record.data(), record.size());
      Fail(Stopped(stop) ? ETlsFailure::kStopped : ETlsFailure::kConnection, session->socketError, SString());
      return -1;
    }
    sent += static_cast<int>(piece);
  }
  SecureZeroMemory(record.data(), record.size());
  return sent;
}

int STlsChannel::Receive(char* bytes, int capacity, const std::atomic<bool>* stop) {
  if (m_session == nullptr) return -1;
  if (capacity <= 0) return 0;
  Session* session = m_session.get();
  while (session->plainOffset >= session->plain.size()) {
    session->plain.clear();
    session->plainOffset = 0;
    SECURITY_STATUS status = SEC_E_INCOMPLETE_MESSAGE;
    if (session->incomingUsed > 0) {
      SecBuffer buffers[4];
      buffers[0] = {static_cast<unsigned long>(session->incomingUsed), SECBUFFER_DATA, session->incoming.data()};
      for (int i = 1; i < 4; ++i) buffers[i] = {0, SECBUFFER_EMPTY, nullptr};
      SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
      status = ::DecryptMessage(&session->context, &desc, 0, nullptr);
      if (status == SEC_E_OK) {
        unsigned long extra = 0;
        for (const SecBuffer& buffer : buffers) {
          if (buffer.BufferType == SECBUFFER_DATA) {
            const char* data = static_cast<const char*>(buffer.pvBuffer);
            session->plain.assign(data, data + buffer.cbBuffer);
          } else if (buffer.BufferType == SECBUFFER_EXTRA) {
            extra = buffer.cbBuffer;
          }
        }
        KeepExtra(session, extra);
        continue;
      }
      // The server's close_notify: the end of the data.
      if (status == SEC_I_CONTEXT_EXPIRED) return 0;
      if (status != SEC_E_INCOMPLETE_MESSAGE) {
        Fail(ETlsFailure::kHandshake, 0, HexStatus(status));
        return -1;
      }
    }
    if (!ReceiveMore(session, stop)) {
      // A connection that closes without close_notify could have been cut
      // on the way: a failure, not an end.
      if (Stopped(stop)) {
        Fail(ETlsFailure::kStopped, session->socketError, SString());
      } else if (session->socketError != 0) {
        Fail(ETlsFailure::kConnection, session->socketError, SString());
      } else {
        Fail(ETlsFailure::kHandshake, 0, session->peerClosed ? "connection closed" : "record too large");
      }
      return -1;
    }
  }
  size_t available = session->plain.size() - session->plainOffset;
  int count = available < static_cast<size_t>(capacity) ? static_cast<int>(available) : capacity;
  std::memcpy(bytes, session->plain.data() + session->plainOffset, static_cast<size_t>(count));
  session->plainOffset += static_cast<size_t>(count);
  return count;
}
