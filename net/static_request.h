// SStaticRequest: fetches one file of a static repository with a plain GET
// (HTTP/1.0 with Host), through the same connection as every transfer of
// the run: the session's proxy, https trust, stall and slow-retrieval
// limits all apply.
//
// Only a "200" answer with the whole body counts: the body reaches the
// listener only then, and a body shorter than the length the server
// announced fails. How a fetch failed tells the caller whether another
// mirror may do better (a connection that failed, a server error, a stall,
// a slow server) or whether the file is missing (404: the repository is
// incomplete, which is an error that names the URL).
//
// A fetch may ask only for the bytes from N on (Range: bytes=N-), to
// continue a file that stopped part-way. A "206" answer counts only when
// its Content-Range starts exactly at N; a "200" (a server without ranges)
// brings the whole file from its first byte, which the listener learns
// from resumedAt() before the first byte reaches it.
#ifndef ORVA_NET_STATIC_REQUEST_H_
#define ORVA_NET_STATIC_REQUEST_H_

#include <cstdint>
#include <string>

#include "framework/sstring.h"
#include "net/http_request.h"
#include "net/net_session.h"

class SStaticRequest : private SHttpListener {
 public:
  enum Failure {
    kNoFailure,
    kUnreachable,   // no answer: the connection failed, stalled or was too slow
    kServerError,   // a 5xx answer
    kNotFound,      // 404
    kRefused,       // any other answer but 200
    kBodyRefused,   // the listener refused the body, or it came short
    kBadRange,      // a range was asked and the answer's range is another
    kCancelled,     // aborted
  };

  // `session` is not owned and outlives the request.
  explicit SStaticRequest(SNetSession& session);
  ~SStaticRequest() override;
  SStaticRequest(const SStaticRequest&) = delete;
  SStaticRequest& operator=(const SStaticRequest&) = delete;

  // Starts fetching `url`; returns at once (false when nothing started).
  // `listener` (not owned) receives the body of a 200 answer and then
  // Finished, true only when the whole body arrived. With `from` > 0 only
  // the bytes from `from` on are asked for (see resumedAt).
  bool Fetch(const SString& url, SHttpListener* listener, int64_t from = 0);
  // Where the body the listener receives starts in the file: the `from` of
  // Fetch when the server answered with that range, 0 when it sent the
  // whole file. Known once the answer's header arrived.
  int64_t resumedAt() const { return m_resumedAt; }
  // The `from` of the last Fetch.
  int64_t askedFrom() const { return m_from; }

  // Fetches `url` into `destination` (cut off with a failure past
  // `maxBytes`), waited for in the transfer window, which shows `message`
  // after a second. True only for a whole 200 answer.
  bool GetToString(const SString& url, const SString& message, std::string* destination,
                   size_t maxBytes);

  // How the last fetch failed, and the text that says so, naming the URL
  // (without credentials).
  Failure failure() const { return m_failure; }
  SString ErrorText() const;
  // Whether another repository may serve what this one failed to.
  bool MirrorMayHelp() const;

  bool IsRunning() const { return m_http.IsRunning(); }
  void Abort() { m_http.Abort(); }
  // Waits for the worker of an ended transfer.
  void Join() { m_http.Join(); }
  SNetConnection& Connection() { return m_http.Connection(); }
  SHttpRequest& http() { return m_http; }

 private:
  bool DataReceived(const char* bytes, int count) override;
  // Whether the answer is one this fetch takes (a 200, or a 206 of the
  // range asked); sets m_resumedAt, or m_failure for a range that is not
  // the one asked.
  bool AnswerTaken();
  void Finished(bool success) override;

  SNetSession& m_session;
  SHttpRequest m_http;
  SHttpListener* m_listener = nullptr;
  SString m_url;
  Failure m_failure = kNoFailure;
  int64_t m_received = 0;
  int64_t m_from = 0;
  int64_t m_resumedAt = 0;
};

#endif  // ORVA_NET_STATIC_REQUEST_H_
