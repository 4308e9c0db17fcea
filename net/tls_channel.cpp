/*
 * Keeps a TLS channel's first failure and turns a failure kind into the user's message.
 */
#include "net/tls_channel.h"

#include "string_ids.h"

// Later calls are ignored, so the socket error and detail always belong to the recorded kind.
void STlsChannel::Fail(ETlsFailure failure, int socketError, const SString& detail) {
  // The first failure is the cause; what follows from it is not reported.
  if (m_failure != ETlsFailure::kNone) return;
  m_failure = failure;
  m_socketError = socketError;
  m_detail = detail;
}

// Only kHandshake passes detail into its text, and kUnavailable is the only text without the host.
SString TlsFailureText(ETlsFailure failure, const SString& host, const SString& detail) {
  switch (failure) {
    case ETlsFailure::kWrongName:
      return SString::Substitute(SString(kStrTlsWrongName), host);
    case ETlsFailure::kExpired:
      return SString::Substitute(SString(kStrTlsExpired), host);
    case ETlsFailure::kUntrusted:
      return SString::Substitute(SString(kStrTlsUntrusted), host);
    case ETlsFailure::kHandshake:
      return SString::Substitute(SString(kStrTlsHandshakeFailed), host, detail);
    case ETlsFailure::kUnavailable:
      return SString(kStrTlsUnavailable);
    // These reach the empty return below.
    case ETlsFailure::kNone:
    case ETlsFailure::kConnection:
    case ETlsFailure::kStopped:
      break;
  }
  return SString();
}
