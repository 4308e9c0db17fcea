// Fuzzes the request writer: a URL and the request's settings in, request
// bytes out. Whatever the URL, form, headers or credentials hold, the
// request must keep its line structure: CR and LF only as the CR LF line
// ends of the head, one blank line ending it exactly where the body
// begins, and a request line whose target holds no byte up to the blank
// and no DEL.
//
// Input: one flags byte, then pieces separated by 0xFF bytes: URL, form
// name, form value, header name, header value, content type (also the
// user agent), user, password. Flags: 1 POST, 2 a form field, 4 a header,
// 8 a body source, 16 a credentials line, 32 a proxy's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/secure_wipe.h"
#include "net/basic_authenticator.h"
#include "net/http_request_writer.h"
#include "net/url.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool BreaksLine(unsigned char c) { return c <= 0x20 || c == 0x7F; }

SString Piece(const std::vector<std::string>& pieces, size_t i) {
  return i < pieces.size() ? SString::FromView(pieces[i]) : SString();
}

bool IsTokenByte(unsigned char c) { return !BreaksLine(c) && c != ':'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::vector<std::string> pieces(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }

  SUrl url(Piece(pieces, 0));
  if (!url.IsValid()) return 0;
  // A valid URL's scheme and host part are free of line-breaking bytes, and
  // its host part splits with a usable port.
  for (const SString* part : {&url.Scheme(), &url.HostPart()}) {
    for (int i = 0; i < part->GetLength(); ++i) Check(!BreaksLine(static_cast<unsigned char>((*part)[i])));
  }
  SUrlAuthority authority;
  Check(SUrl::SplitHostPart(url.HostPart(), &authority));
  Check(!authority.hasPort || authority.port != 0);

  std::vector<SHttpHeader> form;
  if (flags & 2) form.emplace_back(Piece(pieces, 1), Piece(pieces, 2));
  std::vector<SHttpHeader> headers;
  if (flags & 4) headers.emplace_back(Piece(pieces, 3), Piece(pieces, 4));

  SHttpRequestParts parts;
  parts.post = (flags & 1) != 0;
  parts.path = HttpRequestPath(url);
  parts.formText = HttpFormText(form);
  parts.hostName = authority.host;
  parts.port = authority.hasPort ? authority.port : 80;
  parts.headers = &headers;
  parts.userAgent = Piece(pieces, 5);
  parts.hasBody = (flags & 8) != 0;
  parts.bodyContentType = Piece(pieces, 5);
  parts.bodyLength = 12345;

  SSecretBytes credentials;
  if (flags & 16) {
    SBasicAuthenticator((flags & 32) != 0).AppendHeaderLine(Piece(pieces, 6), Piece(pieces, 7), &credentials);
    credentials.push_back('\r');
    credentials.push_back('\n');
  }
  const std::string request = HttpRequestHead(parts) + std::string(credentials.begin(), credentials.end()) +
                              HttpRequestTail(parts);

  // The body: the form text of a POST form, nothing otherwise.
  std::string body;
  if (parts.post && !parts.formText.IsEmpty()) body.assign(parts.formText.c_str(), parts.formText.GetLength());
  Check(request.size() >= body.size() + 4);
  const size_t headEnd = request.size() - body.size();
  Check(request.compare(headEnd, std::string::npos, body) == 0);
  // The first blank line is the one that ends the head.
  Check(request.find("\r\n\r\n") + 4 == headEnd);

  // In the head, CR and LF come only as CR LF, and there is no NUL.
  for (size_t i = 0; i < headEnd; ++i) {
    const char c = request[i];
    Check(c != '\0');
    if (c == '\r') Check(i + 1 < headEnd && request[i + 1] == '\n');
    if (c == '\n') Check(i > 0 && request[i - 1] == '\r');
  }

  // The request line: method, one blank, a target without line-breaking
  // bytes that starts with "/", one blank, the version.
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::string method = parts.post ? "POST " : "GET ";
  const std::string version = " HTTP/1.0";
  Check(line.compare(0, method.size(), method) == 0);
  Check(line.size() > method.size() + version.size());
  Check(line.compare(line.size() - version.size(), std::string::npos, version) == 0);
  const std::string target = line.substr(method.size(), line.size() - method.size() - version.size());
  Check(!target.empty() && target[0] == '/');
  for (char c : target) Check(!BreaksLine(static_cast<unsigned char>(c)));

  // Every other line of the head is "name: value" with a token name.
  size_t pos = line.size() + 2;
  while (pos + 2 < headEnd) {
    size_t end = request.find("\r\n", pos);
    const std::string header = request.substr(pos, end - pos);
    size_t colon = header.find(": ");
    Check(colon != std::string::npos && colon > 0);
    for (size_t i = 0; i < colon; ++i) Check(IsTokenByte(static_cast<unsigned char>(header[i])));
    pos = end + 2;
  }
  return 0;
}
