// The text of an HTTP/1.0 request, written from a URL and the request's
// settings. Pure: no socket, no thread; the HTTP request sends what it
// writes, and tests and the fuzz target read it directly.
//
// Nothing that comes from outside may end or split a line of the request.
// The URL's scheme and host part are checked when the URL is parsed (bytes
// up to the blank and DEL make it invalid). What the writer copies into the
// request line (the path, and for GET the form text) has those bytes
// percent-encoded, so the request target never holds a blank or a line
// break. A header whose name is not a plain token or whose value holds a
// line break or NUL is left out, and so is a content type of that kind.
#ifndef ORVA_NET_HTTP_REQUEST_WRITER_H_
#define ORVA_NET_HTTP_REQUEST_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/sstring.h"
#include "net/url.h"

using SHttpHeader = std::pair<SString, SString>;

// What one request says, apart from credentials.
struct SHttpRequestParts {
  bool post = false;
  SString path;      // from HttpRequestPath
  SString formText;  // from HttpFormText; a GET sends it as the query
  SString hostName;
  uint16_t port = 80;
  // An https request: the Host line leaves out the scheme's own port 443.
  bool https = false;
  const std::vector<SHttpHeader>* headers = nullptr;  // in order; may be null
  SString userAgent;  // sent unless a header names "user-agent" (any case)
  bool hasBody = false;  // a POST body from a body source follows the head
  SString bodyContentType;  // empty: "text/plain"
  int32_t bodyLength = 0;
};

// The request path of `url`: "/", the directory, then "/" (only when the
// path so far is longer than "/") and the file when there is one; the
// anchor is never part of it. Bytes up to the blank and DEL are written as
// "%XX".
SString HttpRequestPath(const SUrl& url);

// The form fields joined as name "=" value with "&" between pairs, in
// order, without escaping.
SString HttpFormText(const std::vector<SHttpHeader>& fields);

// The request line, the host line, the headers and the User-Agent line,
// each ending in CR LF; what goes before any credentials line.
std::string HttpRequestHead(const SHttpRequestParts& parts);

// What goes after the credentials line: for a POST the content headers,
// the blank line and the form text; otherwise the blank line.
std::string HttpRequestTail(const SHttpRequestParts& parts);

// Header checks the writer applies; AddHeader uses them too.
// A name of one or more bytes above the blank, other than DEL and ":".
bool IsHttpHeaderName(const SString& name);
// A value without CR, LF or NUL.
bool IsHttpHeaderValue(const SString& value);

#endif  // ORVA_NET_HTTP_REQUEST_WRITER_H_
