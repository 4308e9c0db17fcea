#include "net/proxy_request_line.h"

#include "net/basic_authenticator.h"

namespace {

// The host as it goes into a line: bytes that would end or split it as
// "%XX" (a parsed URL holds none; this keeps any other caller's from doing
// harm).
void AppendHost(std::string* out, const SString& host) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < host.GetLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c <= 0x20 || c == 0x7F) {
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string HttpProxyRequestHead(const SHttpRequestParts& parts) {
  std::string target = "http://";
  AppendHost(&target, parts.hostName);
  target += ':' + std::to_string(parts.port);
  if (!parts.path.StartsWith("/")) target += '/';
  target.append(parts.path.c_str(), static_cast<size_t>(parts.path.GetLength()));
  // The direct writer escapes the target again, so what goes in here
  // cannot break the line either.
  SHttpRequestParts absolute = parts;
  absolute.path = SString::FromView(target);
  return HttpRequestHead(absolute);
}

std::string HttpConnectHead(const SString& host, uint16_t port, const SString& userAgent) {
  std::string authority;
  AppendHost(&authority, host);
  authority += ':' + std::to_string(port);
  std::string text = "CONNECT " + authority + " HTTP/1.0\r\n";
  text += "Host: " + authority + "\r\n";
  if (IsHttpHeaderValue(userAgent) && !userAgent.IsEmpty()) {
    text += "User-Agent: ";
    text.append(userAgent.c_str(), static_cast<size_t>(userAgent.GetLength()));
    text += "\r\n";
  }
  return text;
}

void AppendProxyAuthorizationLine(const SProxyChoice& proxy, SSecretBytes* out) {
  if (proxy.direct || !proxy.hasCredentials) return;
  SBasicAuthenticator(true).AppendHeaderLine(proxy.user, proxy.password, out);
  AppendSecret(out, "\r\n", 2);
}

SSecretBytes HttpConnectRequest(const SString& host, uint16_t port, const SString& userAgent,
                                const SProxyChoice& proxy) {
  const std::string head = HttpConnectHead(host, port, userAgent);
  SSecretBytes request;
  AppendSecret(&request, head.data(), head.size());
  AppendProxyAuthorizationLine(proxy, &request);
  AppendSecret(&request, "\r\n", 2);
  return request;
}

bool ConnectOpensTunnel(int status) { return status >= 200 && status <= 299; }
