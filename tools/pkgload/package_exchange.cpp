#include "tools/pkgload/package_exchange.h"

#include <cstring>
#include <memory>
#include <vector>

#include "net/http_response.h"
#include "net/socket.h"
#include "tools/pkgload/socket_timeout.h"

namespace pkgload {
namespace {

constexpr char kScheme[] = "http://";
constexpr char kContentType[] = "x-varnholt/package";
// A result line is a code and a short text; anything longer is not one.
constexpr size_t kMaxResultLine = 1024;
constexpr int kReceiveBlock = 16 * 1024;

bool IsPlainUrlText(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Takes the body after the HTTP header as it arrives.
class SBodyReader {
 public:
  virtual ~SBodyReader() = default;
  // False once nothing later can make the body good.
  virtual bool Take(const char* bytes, size_t count) = 0;
  virtual uint64_t bytes() const = 0;
};

// A plain file's body (a static repository's): every byte to the sink.
class SPlainBodyReader : public SBodyReader {
 public:
  explicit SPlainBodyReader(SByteSink* sink) : m_sink(sink) {}
  bool Take(const char* bytes, size_t count) override {
    m_bytes += count;
    return m_sink->Write(bytes, count);
  }
  uint64_t bytes() const override { return m_bytes; }

 private:
  SByteSink* m_sink;
  uint64_t m_bytes = 0;
};

// The reply body after the HTTP header: the result line up to its zero
// byte, then the frame, which goes through the decoder into the caller's
// sink.
class SReplyBodyReader : public SBodyReader {
 public:
  explicit SReplyBodyReader(SByteSink* payloadSink) : m_decoder(payloadSink) {}

  // False once the result line runs too long or the decoder refused bytes:
  // nothing later can make the reply good.
  bool Take(const char* bytes, size_t count) override {
    m_bytes += count;
    if (!m_lineDone) {
      const char* zero = static_cast<const char*>(std::memchr(bytes, 0, count));
      const size_t lineBytes = zero != nullptr ? static_cast<size_t>(zero - bytes) : count;
      if (m_line.size() + lineBytes > kMaxResultLine) {
        m_lineTooLong = true;
        return false;
      }
      m_line.append(bytes, lineBytes);
      if (zero == nullptr) return true;
      m_lineDone = true;
      bytes += lineBytes + 1;
      count -= lineBytes + 1;
    }
    return count == 0 || m_decoder.Write(bytes, count);
  }

  // Ends the frame; `complete` is false when the body was cut short.
  bool Finish(bool complete) { return m_decoder.Finish(complete && m_lineDone); }

  bool lineDone() const { return m_lineDone; }
  bool lineTooLong() const { return m_lineTooLong; }
  const std::string& line() const { return m_line; }
  uint64_t bytes() const override { return m_bytes; }
  SPackageFrameDecoder::Status frameStatus() const { return m_decoder.status(); }

 private:
  SPackageFrameDecoder m_decoder;
  std::string m_line;
  bool m_lineDone = false;
  bool m_lineTooLong = false;
  uint64_t m_bytes = 0;
};

// Closes the socket when the exchange ends, however it ends.
class SSocketCloser {
 public:
  explicit SSocketCloser(SSocketHandle socket) : m_socket(socket) {}
  ~SSocketCloser() {
    if (m_socket != kNoSocket) SocketCalls().close(m_socket);
  }
  SSocketCloser(const SSocketCloser&) = delete;
  SSocketCloser& operator=(const SSocketCloser&) = delete;

 private:
  SSocketHandle m_socket;
};

std::string SocketFault(const char* what) {
  const int number = SocketCalls().lastError();
  if (LastSocketCallTimedOut()) return std::string(what) + " timed out";
  return std::string(what) + " failed (error " + std::to_string(number) + ")";
}

std::string GetRequestText(const SServerAddress& server, const std::string& path) {
  std::string text = "GET " + path + " HTTP/1.0\r\n";
  text += "host: " + server.host + ":" + std::to_string(server.port) + "\r\n";
  text += "User-Agent: pkgload\r\n\r\n";
  return text;
}

std::string RequestText(const SServerAddress& server, const std::string& body) {
  std::string text = "POST " + server.path + " HTTP/1.0\r\n";
  text += "host: " + server.host + ":" + std::to_string(server.port) + "\r\n";
  text += "User-Agent: pkgload\r\n";
  text += std::string("Content-Type: ") + kContentType + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return text;
}

// Reads the reply to the close. False when the connection failed or the
// HTTP part is wrong (with `error` set), or when the body reader refused
// bytes (it knows why). `closedCleanly` tells that the whole body arrived.
bool ReceiveReply(SSocketHandle socket, SBodyReader* body, SExchangeResult* result,
                  bool* closedCleanly) {
  SHttpResponse response;
  std::vector<char> buffer(kReceiveBlock);
  *closedCleanly = false;
  for (;;) {
    const int n = LimitedRecv(socket, buffer.data(), kReceiveBlock);
    if (n < 0) {
      result->error = SocketFault("receive");
      return false;
    }
    if (n == 0) break;
    int offset = 0;
    if (response.ReadingHeader()) {
      offset = response.Feed(buffer.data(), n);
      if (response.IsInvalid()) {
        result->error = "the reply is not HTTP";
        return false;
      }
      if (!response.HeaderComplete()) continue;
      result->httpStatus = response.StatusCode();
      if (result->httpStatus != 200) {
        result->error = "HTTP " + std::to_string(result->httpStatus);
        return false;
      }
    }
    if (offset < n && !body->Take(buffer.data() + offset, static_cast<size_t>(n - offset))) {
      // The line or the frame is wrong already: the rest is not needed.
      return false;
    }
  }
  if (!response.HeaderComplete()) {
    result->error = "the connection closed inside the HTTP header";
    return false;
  }
  const int32_t length = response.ContentLength();
  if (length >= 0 && body->bytes() != static_cast<uint64_t>(length)) {
    result->error = "the body has " + std::to_string(body->bytes()) +
                    " bytes, Content-Length says " + std::to_string(length);
    return false;
  }
  *closedCleanly = true;
  return true;
}

// One connection: sends `request` and reads the reply into `body`; false
// with result->error for a fault of the connection or of the HTTP part.
bool Exchange(const SServerAddress& server, const std::string& request, SBodyReader* body,
              int timeoutMs, SExchangeResult* result, bool* closedCleanly) {
  *closedCleanly = false;
  const SSocketHandle socket = SocketCalls().open();
  SSocketCloser closer(socket);
  if (socket == kNoSocket) {
    result->error = SocketFault("socket");
  } else if (!SetSocketTimeouts(socket, timeoutMs)) {
    result->error = SocketFault("setting time limits");
  } else if (!LimitedConnect(socket, server.address, server.port)) {
    result->error = SocketFault("connect");
  } else if (LimitedSend(socket, request.data(), static_cast<int>(request.size())) !=
             static_cast<int>(request.size())) {
    result->error = SocketFault("send");
  } else {
    // A refused body leaves its reason in `body`, read by the caller.
    return ReceiveReply(socket, body, result, closedCleanly);
  }
  return false;
}

}  // namespace

bool ParseServerUrl(const std::string& url, SServerAddress* server, std::string* error) {
  const size_t schemeLength = sizeof kScheme - 1;
  bool httpScheme = url.size() >= schemeLength;
  for (size_t i = 0; httpScheme && i < schemeLength; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    httpScheme = c == kScheme[i];
  }
  if (!httpScheme) {
    *error = "the server URL must start with http://";
    return false;
  }
  std::string rest = url.substr(schemeLength);
  rest = rest.substr(0, rest.find('#'));
  const size_t slash = rest.find('/');
  const std::string hostPart = rest.substr(0, slash);
  server->path = slash == std::string::npos ? "/" : rest.substr(slash);
  if (hostPart.find('@') != std::string::npos) {
    *error = "the server URL may not carry credentials";
    return false;
  }
  const size_t colon = hostPart.rfind(':');
  server->host = hostPart.substr(0, colon);
  server->port = 80;
  if (colon != std::string::npos) {
    const std::string digits = hostPart.substr(colon + 1);
    long port = 0;
    bool valid = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
      valid = valid && c >= '0' && c <= '9';
      if (valid) port = port * 10 + (c - '0');
    }
    if (!valid || port < 1 || port > 65535) {
      *error = "the server URL has a bad port";
      return false;
    }
    server->port = static_cast<uint16_t>(port);
  }
  // Both go into the request's first lines: no blanks or control bytes.
  if (server->host.empty() || !IsPlainUrlText(server->host) || !IsPlainUrlText(server->path)) {
    *error = "the server URL has a bad host or path";
    return false;
  }
  if (!SocketCalls().startup() || !SocketCalls().resolve(server->host.c_str(), &server->address)) {
    *error = "cannot look up " + server->host;
    return false;
  }
  return true;
}

bool GetFile(const SServerAddress& server, const std::string& path, SByteSink* sink,
             int timeoutMs, SExchangeResult* result) {
  *result = SExchangeResult();
  SPlainBodyReader body(sink);
  bool closedCleanly = false;
  Exchange(server, GetRequestText(server, path), &body, timeoutMs, result, &closedCleanly);
  const bool sinkOk = sink->Finish(closedCleanly && result->error.empty());
  result->bodyBytes = body.bytes();
  if (result->error.empty() && !sinkOk) result->error = "the file does not verify";
  return result->error.empty();
}

bool PostPackageCommand(const SServerAddress& server, uint32_t token, std::string_view payload,
                        SByteSink* payloadSink, int timeoutMs, SExchangeResult* result) {
  *result = SExchangeResult();
  SReplyBodyReader body(payloadSink);
  const std::string request =
      RequestText(server, EncodePackageFrame(payload, RandomSaltValue, true, token));
  bool closedCleanly = false;
  Exchange(server, request, &body, timeoutMs, result, &closedCleanly);

  const bool payloadOk = body.Finish(closedCleanly);
  result->resultLine = body.line();
  result->frameStatus = body.frameStatus();
  result->bodyBytes = body.bytes();
  if (!result->error.empty()) return false;
  if (body.lineTooLong()) {
    result->error = "the result line runs past " + std::to_string(kMaxResultLine) + " bytes";
  } else if (!body.lineDone()) {
    result->error = "the reply has no result line";
  } else if (result->resultLine != "0" && result->resultLine.compare(0, 2, "0 ") != 0) {
    result->error = "result \"" + result->resultLine + "\"";
  } else if (result->frameStatus == SPackageFrameDecoder::kDestinationFailed) {
    result->error = "the reply payload does not verify";
  } else if (!payloadOk) {
    result->error = std::string("reply frame: ") + PackageFrameStatusText(result->frameStatus);
  }
  return result->error.empty();
}

}  // namespace pkgload
