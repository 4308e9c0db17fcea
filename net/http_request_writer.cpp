/*
 * Writes the text of an HTTP/1.0 request in pieces: a request path built from a URL, form fields
 * joined into one text, a head and a tail. Callers build the path and form text first and store
 * them in SHttpRequestParts. They then write the head, with the request line, Host line and
 * headers, and the tail, with the content headers and blank line, so a credentials line can go
 * between the two. Path, GET form text and host name all pass through AppendTarget, which
 * percent-encodes the bytes up to the blank and DEL. Headers and the content type are checked with
 * IsHttpHeaderName and IsHttpHeaderValue instead and are left out when they fail.
 */
#include "net/http_request_writer.h"

namespace {

// This covers every control byte, the blank (0x20) and DEL, any of which would end or split the
// request line.
bool BreaksRequestLine(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// Appends `text` with the bytes that would break the request line written
// as "%XX".
void AppendTarget(std::string* out, const char* text, int length) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Each such byte becomes '%' and two upper-case hex digits, high nibble first: CR (0x0D) gives
    // "%0D" and a blank gives "%20". The '%' itself is copied as is, so an already encoded "%41"
    // stays unchanged.
    if (BreaksRequestLine(c)) {
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

// The copy goes by length, so a NUL inside the SString is kept rather than ending the copy.
void Append(std::string* out, const SString& text) { out->append(text.c_str(), text.GetLength()); }

void AppendHeaderLine(std::string* out, const SString& name, const SString& value) {
  Append(out, name);
  *out += ": ";
  Append(out, value);
  *out += "\r\n";
}

}  // namespace

bool IsHttpHeaderName(const SString& name) {
  if (name.IsEmpty()) return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (BreaksRequestLine(c) || c == ':') return false;
  }
  return true;
}

bool IsHttpHeaderValue(const SString& value) {
  for (int i = 0; i < value.GetLength(); ++i) {
    char c = value[i];
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

SString HttpRequestPath(const SUrl& url) {
  std::string path = "/";
  AppendTarget(&path, url.Directory().c_str(), url.Directory().GetLength());
  if (!url.File().IsEmpty()) {
    // The separator goes in only after a directory was added: with an empty directory and file "x"
    // the path is still "/" and becomes "/x", not "//x".
    if (path.size() > 1) path += '/';
    AppendTarget(&path, url.File().c_str(), url.File().GetLength());
  }
  return SString::FromView(path);
}

SString HttpFormText(const std::vector<SHttpHeader>& fields) {
  SString text;
  for (const SHttpHeader& field : fields) {
    if (!text.IsEmpty()) text += '&';
    text += field.first;
    text += '=';
    text += field.second;
  }
  return text;
}

std::string HttpRequestHead(const SHttpRequestParts& parts) {
  std::string text = parts.post ? "POST " : "GET ";
  // The path is escaped already; escaping again keeps a path that did not
  // come from HttpRequestPath from breaking the line.
  AppendTarget(&text, parts.path.c_str(), parts.path.GetLength());
  // A GET carries the form as the query; a POST sends it in the tail as the body instead.
  if (!parts.post && !parts.formText.IsEmpty()) {
    text += '?';
    AppendTarget(&text, parts.formText.c_str(), parts.formText.GetLength());
  }
  text += " HTTP/1.0\r\n";
  text += "host: ";
  AppendTarget(&text, parts.hostName.c_str(), parts.hostName.GetLength());
  // The port is left out only for https on 443; plain http names even port 80, as in "host: h:80".
  if (!parts.https || parts.port != 443) {
    text += ':';
    text += std::to_string(parts.port);
  }
  text += "\r\n";
  bool hasUserAgent = false;
  if (parts.headers != nullptr) {
    for (const SHttpHeader& header : *parts.headers) {
      // A header that fails either check is dropped whole, so a dropped header named user-agent
      // does not stop the default User-Agent line.
      if (!IsHttpHeaderName(header.first) || !IsHttpHeaderValue(header.second)) continue;
      AppendHeaderLine(&text, header.first, header.second);
      if (header.first.CompareNoCase("user-agent") == 0) hasUserAgent = true;
    }
  }
  if (!hasUserAgent && IsHttpHeaderValue(parts.userAgent)) AppendHeaderLine(&text, "User-Agent", parts.userAgent);
  return text;
}

std::string HttpRequestTail(const SHttpRequestParts& parts) {
  std::string text;
  if (parts.post && !parts.formText.IsEmpty()) {
    // A form goes as the body, without a Content-Type line.
    text += "Content-Length: " + std::to_string(parts.formText.GetLength()) + "\r\n\r\n";
    Append(&text, parts.formText);
  } else if (parts.post && parts.hasBody) {
    // A content type that is empty or holds CR, LF or NUL is replaced by "text/plain" rather than
    // left out.
    const bool typed = !parts.bodyContentType.IsEmpty() && IsHttpHeaderValue(parts.bodyContentType);
    AppendHeaderLine(&text, "Content-Type", typed ? parts.bodyContentType : SString("text/plain"));
    // Only the body's length is written here; the body bytes themselves are not part of this text.
    text += "Content-Length: " + std::to_string(parts.bodyLength) + "\r\n\r\n";
  } else {
    // Every other request, including a POST with neither form text nor a body, ends with just the
    // blank line.
    text += "\r\n";
  }
  return text;
}
