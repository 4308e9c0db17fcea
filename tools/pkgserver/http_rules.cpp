/*
 * Checks the head of a package request and builds the texts the HTTP front ends send back.
 * CheckRequestHead tests the path, method, content type and Content-Length in that order and
 * returns the first status that fails, so a request with several faults gets the earliest one.
 * ParseLength and IsPackageContentType do the byte-level work. MakeServerUrl joins host and path
 * only after the text_rules checks, and HttpFaultBody is built from HttpReason.
 */
#include "tools/pkgserver/http_rules.h"

#include "tools/repository_format/text_rules.h"

namespace pkgserver {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A decimal Content-Length: digits only. Values past kMaxRequestBytes are
// kept just large enough to be refused.
bool ParseLength(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Digits stop being added once v passes kMaxRequestBytes, so a long run cannot wrap the
    // uint64_t: "9999999" stops at 99999, still over 65536, and becomes 413.
    if (v <= kMaxRequestBytes) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

int CheckRequestHead(const SRequestHead& head, uint64_t* length) {
  if (!head.pathMatches) return kHttpNotFound;
  if (head.method != "POST") return kHttpMethodNotAllowed;
  if (head.contentType == nullptr || !IsPackageContentType(head.contentType)) {
    return kHttpUnsupportedMediaType;
  }
  // A missing Content-Length is 411, while a present but malformed one, such as "12a" or an empty
  // value, is 400.
  if (head.contentLength == nullptr) return kHttpLengthRequired;
  if (!ParseLength(head.contentLength, length)) return kHttpBadRequest;
  if (*length > kMaxRequestBytes) return kHttpPayloadTooLarge;
  return 0;
}

bool IsPackageContentType(std::string_view value) {
  // With no ';', npos makes substr keep the whole value; otherwise parameters are dropped, so "
  // X-Varnholt/Package ; v=1" matches after trimming.
  const size_t semicolon = value.find(';');
  std::string_view type = value.substr(0, semicolon);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return EqualsNoCase(type, kPackageContentType);
}

bool MakeServerUrl(std::string_view host, std::string_view path, bool https, std::string* url) {
  if (!IsHostText(host) || !IsUrlPath(path)) return false;
  // The files are fetched the way the list was: a list that came over
  // https must not send the installer to the same server in the clear.
  *url = https ? "https://" : "http://";
  url->append(host);
  url->append(path);
  return true;
}

const char* HttpReason(int status) {
  switch (status) {
    case kHttpOk: return "OK";
    case kHttpBadRequest: return "Bad Request";
    case kHttpNotFound: return "Not Found";
    case kHttpMethodNotAllowed: return "Method Not Allowed";
    case kHttpLengthRequired: return "Length Required";
    case kHttpPayloadTooLarge: return "Payload Too Large";
    case kHttpUnsupportedMediaType: return "Unsupported Media Type";
    case kHttpServiceUnavailable: return "Service Unavailable";
    // Any status not listed, kHttpServerError included, gets the 500 phrase.
    default: return "Internal Server Error";
  }
}

std::string HttpFaultBody(int status) {
  return std::to_string(status) + " " + HttpReason(status) + "\n";
}

}  // namespace pkgserver
