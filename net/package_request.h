// SPackageRequest: one exchange with the package server at a time.
//
// A command payload is wrapped in a request frame (net/package_frame.h) and
// POSTed with the content type "x-varnholt/package"; the reply body is a
// result line ended by a zero byte ("0 OK", "404 no such product", ...)
// followed by a reply frame, which the caller's listener receives as it
// arrives (the caller puts a frame decoder there).
//
// Requests are chained: each one carries the token A XOR B, where B is the
// server value that a handshake (command 20) handed out, once per network
// session (net/net_session.h), before the first exchange, and A is the last
// four bytes of the last reply that succeeded. EndChain (command 21) closes
// the chain when the application ends, and only when the handshake ran.
//
// The request owns its SHttpRequest and is that request's listener and body
// source; everything runs on the main thread except the body source, which
// the worker pulls while it sends.
#ifndef ORVA_NET_PACKAGE_REQUEST_H_
#define ORVA_NET_PACKAGE_REQUEST_H_

#include <cstdint>
#include <string>

#include "framework/sstring.h"
#include "framework/byte_sink.h"
#include "net/http_request.h"
#include "net/net_session.h"
#include "net/package_frame.h"

// Unwraps a reply frame as it arrives: the listener to give a package
// request when the reply's payload should go to a byte sink (the list text,
// an item's record on its way to the unpacker).
class SFrameReplyListener : public SHttpListener {
 public:
  // `destination` is not owned.
  explicit SFrameReplyListener(SByteSink* destination) : m_decoder(destination) {}
  bool DataReceived(const char* bytes, int count) override {
    return m_decoder.Write(bytes, static_cast<size_t>(count));
  }
  void Finished(bool success) override { m_decoder.Finish(success); }
  // kOk only for a whole, intact frame that the destination took.
  SPackageFrameDecoder::Status status() const { return m_decoder.status(); }

 private:
  SPackageFrameDecoder m_decoder;
};

// Appends to a string until it would pass `maxBytes`; then refuses.
class SBoundedStringSink : public SByteSink {
 public:
  SBoundedStringSink(std::string* out, size_t maxBytes) : m_out(out), m_max(maxBytes) {}
  bool Write(const void* bytes, size_t count) override {
    if (m_failed || m_out->size() > m_max || count > m_max - m_out->size()) return Refuse();
    m_out->append(static_cast<const char*>(bytes), count);
    return true;
  }
  bool Finish(bool ok) override { return ok && !m_failed; }

 private:
  bool Refuse() {
    m_failed = true;
    return false;
  }
  std::string* m_out;
  size_t m_max;
  bool m_failed = false;
};

// Reads a reply body as it arrives: the result line up to its zero byte
// (in any chunking), then every later byte, which it counts into the last
// four bytes (the next request's chain value) and hands back to pass on.
class SPackageReplyReader {
 public:
  // A result line longer than this is not a result line.
  static constexpr size_t kMaxResultLine = 4096;

  void Reset();
  // Takes one block; `*payload` and `*payloadCount` are set to the part of
  // it after the result line (count 0 when none). False when the result line
  // has grown past its limit: the reply is refused.
  bool Take(const char* bytes, int count, const char** payload, int* payloadCount);

  bool lineDone() const { return m_lineDone; }
  // The line's first word as a decimal number; -1 when it is not one.
  int32_t resultCode() const { return m_resultCode; }
  // The rest of the line (the whole line when its first word is no number).
  const SString& message() const { return m_message; }
  // The last four bytes after the line, big-endian.
  uint32_t tracker() const { return m_tracker; }

 private:
  void TakeResultLine();

  bool m_lineDone = false;
  std::string m_line;
  int32_t m_resultCode = 0;
  SString m_message;
  uint32_t m_tracker = 0;
};

class SPackageRequest : private SHttpListener, private SBodySource {
 public:
  // The content type of requests and the path of the built-in server.
  static constexpr const char* kContentType = "x-varnholt/package";
  static constexpr const char* kDefaultServerPath = "/tollan/cgi-bin/package.pl";
  // Result codes of this side: set when an exchange begins, and when no
  // result line arrived.
  static constexpr int32_t kResultPending = 100;
  static constexpr int32_t kResultNoReply = 101;
  // `session` is not owned and outlives the request.
  explicit SPackageRequest(SNetSession& session, SaltSource salts = RandomSaltValue);
  ~SPackageRequest() override;
  SPackageRequest(const SPackageRequest&) = delete;
  SPackageRequest& operator=(const SPackageRequest&) = delete;

  // The product code of the list command, or the archive identifier of the
  // fetch command.
  void SetProductCode(const SString& code) { m_productCode = code; }
  const SString& productCode() const { return m_productCode; }
  // The server's URL; empty: the session's DefaultServerUrl().
  void SetServerUrl(const SString& url) { m_serverUrl = url; }
  const SString& serverUrl() const { return m_serverUrl; }

  // The list-of-files exchange for the product code, waited for in the
  // transfer window ("Getting list of files...", shown after a second).
  // The list text goes to `destination` (not owned); it is cut off with a
  // failure past `maxBytes`. True only when the result line arrived with
  // code 0 and the reply frame came whole and intact: a connection cut
  // short must not pass for a complete list. Nothing is sent (false) when
  // the product code is empty or a transfer runs.
  bool GetFileList(std::string* destination, size_t maxBytes);
  // Command 3 for the archive identifier (product code field): the
  // archive's signed manifest into `destination`, as GetFileList fetches a
  // list (same limits, same answer). A server without one, or one that does
  // not know the command, answers with a code other than 0 (false).
  bool GetSignature(std::string* destination, size_t maxBytes);
  // Command 5: the archive's manifest that also names its binary patches
  // (STEM.psig), as GetSignature fetches STEM.sig. A release without
  // patches, or a server that does not know the command, answers with a
  // code other than 0 (false).
  bool GetPatchSignature(std::string* destination, size_t maxBytes);

  // Command 2 for the archive identifier (product code field) and
  // `pathKey`; returns at once (true when the exchange started). The
  // listener receives the reply frame's bytes and Finished, which is true
  // only for a reply line with code 0 after a successful transfer.
  bool FetchItem(const SString& pathKey, SHttpListener* listener);
  // Command 4 for the patch whose SHA-256 is `patchHash` (hex); returns at
  // once, as FetchItem does. The product code is not sent.
  bool FetchPatch(const SString& patchHash, SHttpListener* listener);

  // Runs `payload` as one exchange with `listener` (may be null) receiving
  // the reply frame; runs the handshake first when the session has not.
  // Returns at once; false when nothing started.
  bool Start(const std::string& payload, SHttpListener* listener);

  // When the handshake ran in the session: sends command 21 and waits for
  // its end. Safe to call more than once.
  void EndChain();

  // Waits (serving the worker's calls) until the exchange ends, with no
  // window: the closing exchange shows nothing.
  void Wait();

  int32_t resultCode() const { return m_resultCode; }
  const SString& serverMessage() const { return m_serverMessage; }
  SString ErrorText() const;
  bool IsRunning() const { return m_http.IsRunning(); }
  void Abort() { m_http.Abort(); }
  // What a transfer window watches.
  SNetConnection& Connection() { return m_http.Connection(); }
  // The HTTP request, for tests and for headers the caller adds.
  SHttpRequest& http() { return m_http; }

  // The session the request works in.
  SNetSession& session() const { return m_session; }

 private:
  // SHttpListener (the HTTP layer's), on the main thread.
  bool DataReceived(const char* bytes, int count) override;
  void Finished(bool success) override;
  // SBodySource, on the worker.
  bool Read(char* destination, int* count) override;

  bool RunHandshake();
  // Runs `payload` in the transfer window, which shows `message` should it
  // appear, with the reply frame going to `destination` (at most
  // `maxBytes`); true only for a whole reply with code 0.
  bool RunToString(const std::string& payload, const SString& message, std::string* destination,
                   size_t maxBytes);
  // How often the window-less wait looks at the connection.
  static constexpr int kWaitPollMs = 50;

  SNetSession& m_session;
  SString m_productCode;
  SString m_serverUrl;
  SHttpListener* m_listener = nullptr;  // the caller's, not owned
  std::string m_payload;
  SMemoryPayloadSource m_source{std::string_view()};
  SPackageFrameEncoder m_encoder;

  SPackageReplyReader m_reply;
  int32_t m_resultCode = 0;
  SString m_serverMessage;
  // Why Start gave up before sending (the handshake was cancelled); the
  // error text when the request itself has none.
  SString m_startError;

  SHttpRequest m_http;
};

#endif  // ORVA_NET_PACKAGE_REQUEST_H_
