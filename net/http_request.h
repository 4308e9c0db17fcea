// SHttpRequest: one HTTP/1.0 transaction over one TCP connection.
//
// Writes a GET or POST request (form fields, or a body streamed from an
// SBodySource), reads the response until the server closes the connection,
// hands the body to a listener block by block as it arrives, answers a Basic
// authentication challenge from a server (401) or from the proxy the
// request goes through (407) by prompting the user and sending the request
// again (the server's and the proxy's credentials are kept apart), and finally reports success or
// failure to the listener. Configure it on the main thread, then Begin();
// read the results after the listener's Finished().
//
// The request owns an SNetConnection (socket, status, worker thread) and an
// SHttpResponse (the header reader); it is not a connection itself. Code
// that builds on a request (a package server exchange) owns one and is its
// listener and body source, rather than deriving from it.
//
// Credentials go out only to the server they belong to: those of the URL
// from the first request on, those typed at a prompt only in the rest of
// the exchange they were typed for (see SNetConnection). The body of a 401
// or 407 response is held (for a cancelled prompt) up to kMaxHeldBodyBytes;
// the rest is read and dropped.
//
// When the transfer runs on a worker thread, every listener call and the
// password prompt run on the main thread, so a listener never runs
// concurrently with its own transfer. Body blocks are queued for the main
// thread (at most SMainThreadFeed::kMaxBlocks of them) while the worker goes
// on receiving; Finished() comes after the last block.
#ifndef ORVA_NET_HTTP_REQUEST_H_
#define ORVA_NET_HTTP_REQUEST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/sstring.h"
#include "net/basic_authenticator.h"
#include "net/http_request_writer.h"
#include "net/http_response.h"
#include "framework/main_thread_feed.h"
#include "net/net_connection.h"

// Receives the body and the end of a transaction.
class SHttpListener {
 public:
  virtual ~SHttpListener() = default;
  // True when the bytes were taken; false reports a write failure. The bytes
  // stay valid until the call returns, not longer.
  virtual bool DataReceived(const char* bytes, int count) = 0;
  // Called once at the end; success = no error.
  virtual void Finished(bool success) = 0;
};

class SHttpRequest final : private SNetTransaction {
 public:
  enum Method { kGet = 0, kPost = 1 };

  // How much of a 401/407 body is kept for a prompt that may be cancelled;
  // a server must not make the client hold an endless body in memory.
  static constexpr size_t kMaxHeldBodyBytes = 64 * 1024;

  SHttpRequest();
  // Stops a running transfer first; its listener is not called any more.
  ~SHttpRequest();

  // Copies the URL; one that is not valid sets the error "invalid URL".
  // Credentials of an earlier URL or exchange are dropped.
  void SetURL(const SUrl& url);
  void SetMethod(Method method) { m_method = method; }
  void SetListener(SHttpListener* listener) { m_listener = listener; }
  void AddFormField(const SString& name, const SString& value);
  // Ignored for a name that is empty or not a plain token, and for a value
  // with a line break or NUL; with `replace`, first removes every header
  // whose name equals `name` without regard to case.
  void AddHeader(const SString& name, const SString& value, bool replace);
  // Removes every header named `name` (without regard to case): a request
  // object that is reused drops what an earlier exchange asked.
  void RemoveHeader(const SString& name);
  // A POST body from `source`, `length` bytes (must be positive). A content
  // type with a line break counts as none ("text/plain").
  void SetBody(const SString& contentType, SBodySource* source, int32_t length);
  void SetAuthenticationEnabled(bool enabled) { m_connection.SetAuthenticationEnabled(enabled); }

  // The transfer, see SNetConnection.
  bool Begin(bool threaded) { return m_connection.Begin(threaded); }
  void Abort() { m_connection.Abort(); }
  bool IsRunning() const { return m_connection.IsRunning(); }
  void Join() { m_connection.Join(); }
  bool HasError() const { return m_connection.HasError(); }
  bool IsAborted() const { return m_connection.IsAborted(); }
  bool IsFinished() const { return m_connection.IsFinished(); }
  SString StatusText() const { return m_connection.StatusText(); }
  // What a transfer window watches and aborts.
  SNetConnection& Connection() { return m_connection; }

  // After the transaction: the values of every response header named `name`
  // (without regard to case), in arrival order.
  std::vector<SString> HeaderValues(const char* name) const;

  // Texts come back as copies of their own: the worker owns the originals.
  SUrl Url() const { return m_connection.Url().Detached(); }
  SString HostName() const { return m_connection.HostName().Detach(); }
  SString UserName() const { return m_connection.UserName().Detach(); }
  uint16_t Port() const { return m_connection.Port(); }
  int32_t StatusCode() const { return m_response.StatusCode(); }
  SString ReasonPhrase() const { return m_response.Reason().Detach(); }
  SString ResponseContentType() const { return m_response.ContentType().Detach(); }
  int32_t ContentLength() const { return m_response.ContentLength(); }
  uint32_t BodyBytesReceived() const { return m_bodyBytes; }
  SString RequestPath() const { return m_requestPath.Detach(); }

  // The built "User-Agent" value (without the header name): application
  // name "/" product version " (" system name " " system version ")".
  static SString DefaultUserAgent();
  // The value this request sends when no added header names one; empty:
  // DefaultUserAgent(). On the main thread before Begin.
  void SetUserAgent(const SString& value) { m_userAgent = value.Detach(); }

 private:
  // SNetTransaction:
  uint16_t DefaultPort() const override;
  void Starting(bool threaded) override;
  bool ResponseComplete() const override;
  void Transact() override;
  // Tells the listener of a transfer that ended before its transaction.
  void Completed() override;
  void Interrupted() override { m_feed.Close(); }

  void ResetResponse();
  void ReceiveResponse();
  void TakeBlock(SMainThreadFeed::Block block, int count);
  void TakeChallenge();
  void DeliverHeldBody();
  bool Prompt();
  void NotifyFinished(bool success);

  Method m_method = kGet;
  SHttpListener* m_listener = nullptr;
  std::vector<SHttpHeader> m_formFields;
  std::vector<SHttpHeader> m_requestHeaders;
  SString m_userAgent;
  SString m_bodyContentType;
  int32_t m_bodyLength = 0;
  SBodySource* m_bodySource = nullptr;
  SString m_requestPath;
  bool m_retry = false;
  bool m_challenge = false;       // the server asked for its credentials
  bool m_proxyChallenge = false;  // the proxy asked for its own
  SHttpResponse m_response;
  uint32_t m_bodyBytes = 0;
  uint32_t m_responseBodyBytes = 0;  // of the current response, held ones too
  std::unique_ptr<SBasicAuthenticator> m_authenticator;
  std::unique_ptr<std::string> m_heldBody;
  bool m_listenerFinished = false;  // the listener has had its Finished()
  SMainThreadFeed m_feed;

  // Last, so that it is destroyed first: its destructor stops the worker
  // while everything above, which the worker uses, still exists.
  SNetConnection m_connection{this};
};

#endif  // ORVA_NET_HTTP_REQUEST_H_
