// What both HTTP front ends (the built-in server and CGI) check before a
// request body reaches the package server, and how they answer a fault.
//
// Faults of the HTTP request itself get HTTP statuses: a path other than
// the package path 404, a method other than POST 405, another content type
// 415, no Content-Length 411, a body over 64 KiB 413, a body shorter than
// its Content-Length or an unusable Host 400. Everything else is answered
// with 200 and a result line (package_server.h).
#ifndef ORVA_TOOLS_PKGSERVER_HTTP_RULES_H_
#define ORVA_TOOLS_PKGSERVER_HTTP_RULES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pkgserver {

constexpr char kPackagePath[] = "/tollan/cgi-bin/package.pl";
constexpr char kPackageContentType[] = "x-varnholt/package";
constexpr uint64_t kMaxRequestBytes = 64 * 1024;

constexpr int kHttpOk = 200;
constexpr int kHttpBadRequest = 400;
constexpr int kHttpNotFound = 404;
constexpr int kHttpMethodNotAllowed = 405;
constexpr int kHttpLengthRequired = 411;
constexpr int kHttpPayloadTooLarge = 413;
constexpr int kHttpUnsupportedMediaType = 415;
constexpr int kHttpServerError = 500;
constexpr int kHttpServiceUnavailable = 503;

// What a front end knows of a request before its body. Null texts are
// headers the request did not have.
struct SRequestHead {
  std::string_view method;
  bool pathMatches = false;
  const char* contentType = nullptr;
  const char* contentLength = nullptr;
};

// 0 when the body may be read, with its length in `length`; otherwise the
// HTTP status to answer.
int CheckRequestHead(const SRequestHead& head, uint64_t* length);

// True for "x-varnholt/package", in any case, with or without parameters.
bool IsPackageContentType(std::string_view value);

// "http://" (or "https://" for a request that came over TLS) + host + path,
// when the host and path are fit to be written into pack lists
// (text_rules.h).
bool MakeServerUrl(std::string_view host, std::string_view path, bool https, std::string* url);

// The reason phrase of a status the server sends ("Not Found").
const char* HttpReason(int status);

// The short plain-text body of an HTTP fault: "404 Not Found\n".
std::string HttpFaultBody(int status);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_HTTP_RULES_H_
