// The proxy a request goes through: read from a proxy URL, from the
// environment variables Linux users set for curl and wget, or from the
// command line's override, and decided for one URL at a time.
//
// The environment, as curl reads it:
//   http_proxy                 for http:// URLs. Only the lower-case name:
//                              HTTP_PROXY is what a CGI program finds when a
//                              client sends a "Proxy:" header, so a program
//                              that honoured it would let a remote client
//                              choose its proxy.
//   https_proxy, HTTPS_PROXY   for https:// URLs; the lower-case one wins.
//   no_proxy, NO_PROXY         hosts reached directly; the lower-case wins.
// A variable set to the empty text counts as not set (curl's rule), so an
// empty lower-case one lets the upper-case one speak.
//
// A proxy URL is "[http://][user[:password]@]host[:port][/...]": without a
// scheme it means http://, the user and password are percent-decoded, a
// path is ignored, and the port is 1080 when none is given (curl's rule).
// Any other scheme (https://, socks5://), an IPv6 address, an empty host, a
// host with blanks or control bytes and a port that is not 1 to 65535 are
// refused with a reason that never repeats the URL (it may hold a password).
//
// no_proxy is a list of host names separated by commas (and blanks):
// "example.com" and ".example.com" both match example.com and every name
// that ends in ".example.com", never "badexample.com"; an entry with ":PORT"
// matches only that port; an IPv4 address matches only itself; the whole
// value "*" matches every host. Names compare without case, a trailing dot
// ignored.
#ifndef ORVA_NET_PROXY_SETTINGS_H_
#define ORVA_NET_PROXY_SETTINGS_H_

#include <cstdint>
#include <functional>

#include "framework/secure_wipe.h"
#include "framework/sstring.h"
#include "net/url.h"

// How one request reaches its host: directly, or through an HTTP proxy.
struct SProxyChoice {
  bool direct = true;
  SString host;  // the proxy's host when not direct
  uint16_t port = 0;
  bool hasCredentials = false;  // a user was given ("user@" or "user:pw@")
  SString user;                 // percent-decoded
  SString password;             // percent-decoded; empty when none was given

  SProxyChoice() = default;
  SProxyChoice(const SProxyChoice&) = default;
  SProxyChoice& operator=(const SProxyChoice&) = default;
  // The password does not stay behind in freed memory.
  ~SProxyChoice() { SecureWipe(&password); }

  // For logs and messages: "http://host:port", with "user:***@" in front of
  // the host when credentials were given (the password never appears, nor
  // its length); "no proxy" when direct.
  SString DisplayText() const;
};

// The proxy port when a proxy URL names none (curl's default).
constexpr uint16_t kDefaultProxyPort = 1080;

// Reads a proxy URL (see above) into `out` as a proxy choice. False with a
// one-line `error` (without the URL's text) when it is not usable.
bool ParseProxyUrl(const SString& text, uint16_t defaultPort, SProxyChoice* out, SString* error);

// Reads one environment variable; empty when it is not set (or set empty).
using SEnvLookup = std::function<SString(const char* name)>;
// The process's own environment.
SEnvLookup ProcessEnvironment();

// Whether `host` (at `port`) is named by the no_proxy list `list`.
bool NoProxyMatches(const SString& list, const SString& host, uint16_t port);

// The choice for `url` from the environment: a proxy for http:// and
// https:// URLs whose variable is set and whose host no_proxy does not name;
// direct otherwise. False with `error` (naming the variable) when the
// variable holds an unusable proxy URL: the caller fails the transfer
// rather than go around a proxy the user asked for.
bool ProxyFromEnvironment(const SUrl& url, const SEnvLookup& environment, SProxyChoice* out, SString* error);

// The command line's override, "--proxy VALUE": "none" (any case) is direct
// for every URL, anything else a proxy URL for every http:// and https://
// URL (no_proxy does not apply to it). An empty `override` means none was
// given: the environment decides. False with `error` on an unusable URL.
bool ChooseProxy(const SUrl& url, const SString& override, const SEnvLookup& environment, SProxyChoice* out,
                 SString* error);

// Whether `value` is the override's word for "no proxy".
bool IsNoProxyOverride(const SString& value);

#endif  // ORVA_NET_PROXY_SETTINGS_H_
