// SHttpRequest: one HTTP/1.0 transaction over one TCP connection.
//
// Writes a GET or POST request (form fields, or a body streamed from an
// SBodySource), reads the response until the server closes the connection,
// hands the body to a listener block by block as it arrives, answers a Basic
// authentication challenge from a server (401) or a proxy (407) by prompting
// the user and sending the request again, and finally reports success or
// failure to the listener. Configure it on the main thread, then Begin();
// read the results after the listener's Finished().
//
// When the transfer runs on a worker thread, every listener call and the
// password prompt run on the main thread while the worker waits, so a
// listener never runs concurrently with its own transfer.
#ifndef ORVA_NET_HTTP_REQUEST_H_
#define ORVA_NET_HTTP_REQUEST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/sstring.h"
#include "net/basic_authenticator.h"
#include "net/net_connection.h"

// Receives the body and the end of a transaction.
class SHttpListener {
 public:
  virtual ~SHttpListener() = default;
  // True when the bytes were taken; false reports a write failure.
  virtual bool DataReceived(const char* bytes, int count) = 0;
  // Called once at the end; success = no error.
  virtual void Finished(bool success) = 0;
};

class SHttpRequest : public SNetConnection {
 public:
  enum Method { kGet = 0, kPost = 1 };
  // The response header may not grow past this; a longer one is not a valid
  // HTTP header.
  static constexpr size_t kMaxHeaderBytes = 64 * 1024;

  SHttpRequest();
  ~SHttpRequest() override;

  // Copies the URL; one that is not valid sets the error "invalid URL".
  void SetURL(const SUrl& url);
  void SetMethod(Method method) { m_method = method; }
  void SetListener(SHttpListener* listener) { m_listener = listener; }
  void AddFormField(const SString& name, const SString& value);
  // Ignored for an empty name; with `replace`, first removes every header
  // whose name equals `name` without regard to case.
  void AddHeader(const SString& name, const SString& value, bool replace);
  // A POST body from `source`, `length` bytes (must be positive).
  void SetBody(const SString& contentType, SBodySource* source, int32_t length);

  // After the transaction: the values of every response header named `name`
  // (without regard to case), in arrival order.
  std::vector<SString> HeaderValues(const char* name) const;

  // Texts come back as copies of their own: the worker owns the originals.
  int32_t StatusCode() const { return m_statusCode; }
  SString ReasonPhrase() const { return m_reason.Detach(); }
  SString ResponseContentType() const { return m_responseContentType.Detach(); }
  int32_t ContentLength() const { return m_contentLength; }
  uint32_t BodyBytesReceived() const { return m_bodyBytes; }
  SString RequestPath() const { return m_requestPath.Detach(); }

  // The process-wide default "User-Agent" value (without the header name):
  // application name "/" product version " (" system name " " system version
  // ")". SetDefaultUserAgent replaces it (empty: back to the built one).
  static SString DefaultUserAgent();
  static void SetDefaultUserAgent(const SString& value);

  // The response reader, exposed for the fuzz target and tests: feeds one
  // received block as if it came from the socket.
  void FeedResponse(const char* bytes, int count) { DataReceived(bytes, count); }
  // Prepares the reader for a new response, as each request pass does.
  void ResetResponse();

 protected:
  uint16_t DefaultPort() override { return 80; }
  void BeforeConnect() override {}
  void Transact() override;
  // Tells the listener of a transfer that ended before its transaction.
  void Completed(bool completed) override;
  void DataReceived(const char* bytes, int count) override;

 private:
  using Pair = std::pair<SString, SString>;

  std::string BuildRequestText(const SString& formText) const;
  void ParseHeader();
  void TakeChallenge();
  void DeliverBody(const char* bytes, int count);
  void DeliverHeldBody();
  bool Prompt();
  void NotifyFinished(bool success);

  Method m_method = kGet;
  SHttpListener* m_listener = nullptr;
  std::vector<Pair> m_formFields;
  std::vector<Pair> m_requestHeaders;
  std::vector<Pair> m_responseHeaders;
  SString m_bodyContentType;
  int32_t m_bodyLength = 0;
  SBodySource* m_bodySource = nullptr;
  SString m_requestPath;
  bool m_retry = false;
  bool m_challenge = false;
  bool m_readingHeader = false;
  std::string m_headerBuffer;
  int32_t m_contentLength = -1;
  uint32_t m_bodyBytes = 0;
  SString m_responseContentType;
  int32_t m_statusCode = 200;
  SString m_reason;
  std::unique_ptr<SBasicAuthenticator> m_authenticator;
  std::unique_ptr<std::string> m_heldBody;
  bool m_listenerFinished = false;  // the listener has had its Finished()
};

#endif  // ORVA_NET_HTTP_REQUEST_H_
