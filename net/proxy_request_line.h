// The texts a request sends through an HTTP proxy. Pure, like
// http_request_writer.h, which writes the direct form:
//
//   plain HTTP   "GET http://host:port/path HTTP/1.0": the absolute form, so
//                that the proxy knows where to forward it; the rest of the
//                head is the direct request's.
//   HTTPS        "CONNECT host:port HTTP/1.0" with its own Host and
//                User-Agent lines and a blank line; after a 2xx answer the
//                connection is a tunnel to host:port, in which TLS starts
//                and the direct form of the request follows.
//
// Either carries "Proxy-Authorization: Basic ..." when the proxy's URL gave
// credentials (from the first request on, as curl does), or after a 407
// answer the user answered with a password. That line is a secret and is
// written only into wiped memory.
#ifndef ORVA_NET_PROXY_REQUEST_LINE_H_
#define ORVA_NET_PROXY_REQUEST_LINE_H_

#include <cstdint>
#include <string>

#include "framework/secure_wipe.h"
#include "framework/sstring.h"
#include "net/http_request_writer.h"
#include "net/proxy_settings.h"

// HttpRequestHead with the request target in absolute form,
// "http://HOST:PORT" in front of the path (a "/" is put between when the
// path lacks it). Bytes that would end or split the line are "%XX" as in
// the direct form.
std::string HttpProxyRequestHead(const SHttpRequestParts& parts);

// "CONNECT host:port HTTP/1.0", the Host line and the User-Agent line, each
// ending in CR LF; the credentials line (if any) and the blank line follow.
std::string HttpConnectHead(const SString& host, uint16_t port, const SString& userAgent);

// "Proxy-Authorization: Basic BASE64(user:password)" and CR LF, appended to
// `out`; nothing when `proxy` holds no credentials.
void AppendProxyAuthorizationLine(const SProxyChoice& proxy, SSecretBytes* out);

// The whole CONNECT request: head, the proxy's credentials line when it has
// credentials, and the blank line.
SSecretBytes HttpConnectRequest(const SString& host, uint16_t port, const SString& userAgent,
                                const SProxyChoice& proxy);

// Whether the status of the proxy's answer to CONNECT opened the tunnel
// (any 2xx); anything else is the proxy's refusal, and its body is not the
// host's.
bool ConnectOpensTunnel(int status);

#endif  // ORVA_NET_PROXY_REQUEST_LINE_H_
