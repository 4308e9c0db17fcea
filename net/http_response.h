// SHttpResponse: the header of an HTTP response, read as it arrives.
//
// Blocks of received bytes go in one after another; the reader collects the
// header up to its blank line (CR LF CR LF, recognised also when it is split
// between blocks), then parses the status line and the header lines, and
// tells the caller where the body begins. It owns no socket and no thread:
// the HTTP request feeds it on the transfer's thread, and tests and the fuzz
// target feed it directly.
//
// A header that does not start with "HTTP/" (compared with case), or that
// grows past kMaxHeaderBytes without its blank line, makes the response
// invalid; nothing more is read then.
#ifndef ORVA_NET_HTTP_RESPONSE_H_
#define ORVA_NET_HTTP_RESPONSE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/sstring.h"

class SHttpResponse {
 public:
  // The header may not grow past this; a longer one is not a valid HTTP
  // header, and a server that sends one endlessly must not exhaust memory.
  static constexpr size_t kMaxHeaderBytes = 64 * 1024;

  // What a 401 or 407 response offers that the client can answer.
  enum class Challenge { kNone, kServerBasic, kProxyBasic };

  // Ready for a new response: reading the header, nothing parsed, the status
  // 200, no content length (-1), empty texts and no headers.
  void Reset();

  // Reads the next received block. Returns how many of its bytes belong to
  // the header; the rest, when the header is complete and valid, is body.
  // Once the header is complete (or the response invalid) it takes nothing.
  int Feed(const char* bytes, int count);

  bool ReadingHeader() const { return m_state == State::kReadingHeader; }
  bool HeaderComplete() const { return m_state == State::kComplete; }
  bool IsInvalid() const { return m_state == State::kInvalid; }

  // From the status line: the code (200 when the line has none) and the
  // reason phrase (the rest of the line after the code, trimmed).
  int32_t StatusCode() const { return m_statusCode; }
  const SString& Reason() const { return m_reason; }
  // The first "content-length" header's number, -1 without one.
  int32_t ContentLength() const { return m_contentLength; }
  // The first non-empty "content-type" header's value.
  const SString& ContentType() const { return m_contentType; }
  // The values of every header named `name` (without regard to case), in
  // arrival order.
  std::vector<SString> HeaderValues(const char* name) const;

  // For a 401 response whose "www-authenticate" headers, or a 407 response
  // whose "proxy-authenticate" headers, offer the Basic scheme (any case,
  // also after other schemes separated by commas): which one. kNone for any
  // other response.
  Challenge BasicChallenge() const;

 private:
  enum class State { kReadingHeader, kComplete, kInvalid };

  void ParseHeader();

  State m_state = State::kReadingHeader;
  std::string m_header;
  int32_t m_statusCode = 200;
  SString m_reason;
  int32_t m_contentLength = -1;
  SString m_contentType;
  std::vector<std::pair<SString, SString>> m_headers;
};

#endif  // ORVA_NET_HTTP_RESPONSE_H_
