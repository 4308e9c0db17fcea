// SBasicAuthenticator: the credentials header of HTTP Basic authentication.
#ifndef ORVA_NET_BASIC_AUTHENTICATOR_H_
#define ORVA_NET_BASIC_AUTHENTICATOR_H_

#include <cstddef>
#include <string>

#include "framework/secure_wipe.h"
#include "framework/sstring.h"

class SBasicAuthenticator {
 public:
  // `proxy`: answers a proxy's 407 challenge rather than a server's 401.
  explicit SBasicAuthenticator(bool proxy) : m_proxy(proxy) {}

  bool IsProxy() const { return m_proxy; }

  // Appends "Authorization: Basic " (or "Proxy-Authorization: Basic ")
  // followed by the Base64 form of "user:password", without a line end.
  // The line is a secret: it goes only into wiped memory, and so does every
  // intermediate form of it.
  void AppendHeaderLine(const SString& user, const SString& password, SSecretBytes* out) const;

 private:
  bool m_proxy;
};

// Base64 of RFC 2045: standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const char* bytes, size_t count);
// The same, appended to bytes that are wiped when freed.
void Base64Append(const char* bytes, size_t count, SSecretBytes* out);

#endif  // ORVA_NET_BASIC_AUTHENTICATOR_H_
