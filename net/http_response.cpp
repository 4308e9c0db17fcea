/*
 * Reads the header of an HTTP response from blocks of bytes as they arrive and parses it once its
 * blank line is seen. Feed collects bytes into m_header until CR LF CR LF ends it or it grows past
 * kMaxHeaderBytes. ParseHeader then splits the text into lines, reads the status line, the first
 * content length and content type, and keeps every named header in arrival order. HeaderValues and
 * BasicChallenge answer from those stored headers, and Reset clears everything for the next
 * response on the same object.
 */
#include "net/http_response.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only blanks and tabs are trimmed; an all-blank text gives "".
std::string Trimmed(const std::string& s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

// The decimal number at the start of `text` (after blanks and an optional
// sign), saturated to 32 bits; 0 when there is none.
int32_t LeadingNumber(const std::string& text, bool* found) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // "-12" gives -12; because the magnitude is clamped, the result always lies between -INT32_MAX
  // and INT32_MAX.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + (text[i] - '0');
    // After the clamp the next step is at most INT32_MAX * 10 + 9, which 64 bits hold;
    // "99999999999" gives INT32_MAX.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  if (found != nullptr) *found = any;
  return static_cast<int32_t>(negative ? -value : value);
}

// Texts longer than an SString can hold are cut, not refused.
SString FromStd(const std::string& s) {
  size_t length = s.size() > static_cast<size_t>(SString::kMaxLength) ? SString::kMaxLength : s.size();
  return SString(s.data(), static_cast<int>(length));
}

// Whether one authenticate header value offers "basic": each challenge is
// a scheme word followed by parameters, challenges separated by commas.
bool OffersBasic(const SString& header) {
  std::string value(header.c_str(), header.GetLength());
  size_t pos = 0;
  while (pos < value.size()) {
    while (pos < value.size() && IsBlank(value[pos])) ++pos;
    // The scheme is the word up to the next blank, and its parameters are skipped by jumping to
    // the next comma. For Digest realm="r", nonce="n", Basic realm="r" the words tried are Digest,
    // nonce="n", and Basic.
    size_t end = value.find(' ', pos);
    std::string scheme = Trimmed(value.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (CompareNoCase(scheme.c_str(), "basic") == 0) return true;
    size_t comma = value.find(',', pos);
    // Without another comma the loop ends, so a value with no "basic" word returns false.
    pos = comma == std::string::npos ? value.size() : comma + 1;
  }
  return false;
}

}  // namespace

void SHttpResponse::Reset() {
  m_state = State::kReadingHeader;
  m_header.clear();
  m_statusCode = 200;
  m_reason.Empty();
  m_contentLength = -1;
  m_contentType.Empty();
  m_headers.clear();
}

int SHttpResponse::Feed(const char* bytes, int count) {
  int i = 0;
  // Bytes are taken one at a time and the end is sought in the whole collected header, so a CR LF
  // CR LF split between two blocks is still found.
  while (m_state == State::kReadingHeader && i < count) {
    m_header += bytes[i++];
    size_t n = m_header.size();
    // The end is checked before the size, and the size only fails above the bound. A header whose
    // blank line ends at byte kMaxHeaderBytes + 1 therefore still completes, while one more byte
    // without it makes the response invalid.
    if (n >= 4 && std::memcmp(m_header.data() + n - 4, "\r\n\r\n", 4) == 0) {
      // Once ParseHeader leaves the reading state the loop stops, so the returned count tells the
      // caller where the body starts.
      m_header.resize(n - 4);
      ParseHeader();
    } else if (n > kMaxHeaderBytes) {
      m_state = State::kInvalid;
    }
  }
  return i;
}

void SHttpResponse::ParseHeader() {
  std::vector<std::string> lines;
  size_t start = 0;
  const std::string& h = m_header;
  // Both CR and LF end a line and empty pieces are skipped, so CR LF, a bare LF and any run of
  // line breaks all separate lines alike.
  for (size_t k = 0; k <= h.size(); ++k) {
    if (k == h.size() || h[k] == '\r' || h[k] == '\n') {
      if (k > start) lines.push_back(h.substr(start, k - start));
      start = k + 1;
    }
  }
  // The compare goes with case, so "http/1.0" is invalid, as is a header made of no lines at all.
  if (lines.empty() || lines[0].compare(0, 5, "HTTP/") != 0) {
    m_state = State::kInvalid;
    return;
  }
  // The state is set before the status line is read, so a status line without a code still
  // completes with the status 200 from Reset.
  m_state = State::kComplete;
  const std::string& status = lines[0];
  size_t pos = 5;
  auto nextWord = [&](std::string* word) {
    while (pos < status.size() && IsBlank(status[pos])) ++pos;
    size_t begin = pos;
    while (pos < status.size() && !IsBlank(status[pos])) ++pos;
    *word = status.substr(begin, pos - begin);
    return pos > begin;
  };
  std::string version, code;
  // For "HTTP/1.1 200  Fine  " pos starts after "HTTP/", giving version "1.1", code "200" and
  // reason "Fine". For "HTTP/1.0" alone no code is found, so status and reason keep their reset
  // values.
  if (nextWord(&version) && nextWord(&code)) {
    m_statusCode = LeadingNumber(code, nullptr);
    m_reason = FromStd(Trimmed(status.substr(pos)));
  }

  bool haveLength = false;
  for (size_t k = 1; k < lines.size(); ++k) {
    size_t colon = lines[k].find(':');
    // A line without a colon, or one starting with it, has no name and is not stored.
    if (colon == std::string::npos || colon == 0) continue;
    SString name = FromStd(Trimmed(lines[k].substr(0, colon)));
    std::string value = Trimmed(lines[k].substr(colon + 1));
    // Only the first content-length header counts, even when its value has no digits and so gives
    // -1.
    if (!haveLength && name.CompareNoCase("content-length") == 0) {
      haveLength = true;
      bool found = false;
      int32_t length = LeadingNumber(value, &found);
      m_contentLength = found ? length : -1;
    }
    // Empty values are passed over: "Content-Type:" followed by "content-type: a/b" gives "a/b".
    if (m_contentType.IsEmpty() && !value.empty() && name.CompareNoCase("content-type") == 0) {
      m_contentType = FromStd(value);
    }
    // Every named header is kept, empty values included, so HeaderValues sees repeats in arrival
    // order.
    m_headers.emplace_back(name, FromStd(value));
  }
}

std::vector<SString> SHttpResponse::HeaderValues(const char* name) const {
  std::vector<SString> values;
  for (const auto& header : m_headers) {
    if (header.first.CompareNoCase(name) == 0) values.push_back(header.second);
  }
  return values;
}

SHttpResponse::Challenge SHttpResponse::BasicChallenge() const {
  // Only a complete 401 or 407 response can offer Basic; a 407 looks only at proxy-authenticate, a
  // 401 only at www-authenticate.
  if (m_state != State::kComplete || (m_statusCode != 401 && m_statusCode != 407)) return Challenge::kNone;
  const bool proxy = m_statusCode == 407;
  for (const SString& value : HeaderValues(proxy ? "proxy-authenticate" : "www-authenticate")) {
    if (OffersBasic(value)) return proxy ? Challenge::kProxyBasic : Challenge::kServerBasic;
  }
  return Challenge::kNone;
}
