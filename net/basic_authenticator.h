// SBasicAuthenticator: the credentials header of HTTP Basic authentication.
#ifndef ORVA_NET_BASIC_AUTHENTICATOR_H_
#define ORVA_NET_BASIC_AUTHENTICATOR_H_

#include <string>

#include "framework/sstring.h"

class SBasicAuthenticator {
 public:
  // `proxy`: answers a proxy's 407 challenge rather than a server's 401.
  explicit SBasicAuthenticator(bool proxy) : m_proxy(proxy) {}

  bool IsProxy() const { return m_proxy; }

  // "Authorization: Basic " (or "Proxy-Authorization: Basic ") followed by
  // the Base64 form of "user:password"; no line end.
  std::string HeaderLine(const SString& user, const SString& password) const;

 private:
  bool m_proxy;
};

// Base64 of RFC 2045: standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const char* bytes, size_t count);

#endif  // ORVA_NET_BASIC_AUTHENTICATOR_H_
