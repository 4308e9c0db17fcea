/*
 * Implements SStaticRequest on top of a reused SHttpRequest. Fetch resets the per-fetch state
 * (m_failure, m_received, m_from, m_resumedAt), applies the session's settings and starts the
 * request. The request then calls this object's private DataReceived and Finished. These pass on
 * only the body of an accepted answer to the caller's listener, then sort the outcome into
 * m_failure. GetToString wraps Fetch with a bounded string sink and the modal transfer window,
 * then joins. failure, ErrorText and MirrorMayHelp are meaningful only once Finished has run.
 */
#include "net/static_request.h"

#include <string>
#include <vector>

#include "net/package_request.h"
#include "net/transfer_window.h"
#include "net/url.h"
#include "string_ids.h"

SStaticRequest::SStaticRequest(SNetSession& session) : m_session(session) {
  // Registers this object, not the caller's listener, so every body byte and the end of a transfer
  // pass through the filtering in DataReceived and Finished first.
  m_http.SetListener(this);
}

SStaticRequest::~SStaticRequest() {
  // Aborts before joining so the destructor does not wait out a whole transfer; the join must
  // finish before members the callbacks touch are destroyed.
  if (m_http.IsRunning()) m_http.Abort();
  m_http.Join();
}

bool SStaticRequest::Fetch(const SString& url, SHttpListener* listener, int64_t from) {
  // A running transfer is never re-aimed; its state stays as it was.
  if (m_http.IsRunning()) return false;
  m_listener = listener;
  m_url = url;
  m_failure = kNoFailure;
  m_received = 0;
  // A negative `from` counts as 0, which sends no Range header.
  m_from = from > 0 ? from : 0;
  m_resumedAt = 0;
  m_http.SetURL(SUrl(url));
  m_http.SetMethod(SHttpRequest::kGet);
  // Session settings are applied again on every fetch, so a change to the session reaches the next
  // fetch.
  m_http.Connection().SetStallTimeoutMs(m_session.StallMs());
  m_http.Connection().SetSlowLimit(m_session.SlowBytesPerSecond(), m_session.SlowWindowMs());
  m_http.Connection().SetTlsTrust(m_session.TlsTrust());
  m_http.Connection().SetProxySettings(m_session.ProxyOverride(), m_session.Environment());
  const SString userAgent = m_session.UserAgent();
  if (!userAgent.IsEmpty()) m_http.AddHeader("User-Agent", userAgent, true);
  // The request object is reused: a range of an earlier fetch goes.
  m_http.RemoveHeader("Range");
  if (m_from > 0) {
    // For example, from = 1000 sends "Range: bytes=1000-".
    m_http.AddHeader("Range", "bytes=" + SString(std::to_string(m_from).c_str()) + "-", true);
  }
  return m_http.Begin(true);
}

bool SStaticRequest::GetToString(const SString& url, const SString& message,
                                 std::string* destination, size_t maxBytes) {
  destination->clear();
  // When the sink's Write returns false, SinkListener returns false, and DataReceived records
  // kBodyRefused.
  SBoundedStringSink sink(destination, maxBytes);
  struct SinkListener : SHttpListener {
    explicit SinkListener(SByteSink* sink) : out(sink) {}
    bool DataReceived(const char* bytes, int count) override {
      return out->Write(bytes, static_cast<size_t>(count));
    }
    void Finished(bool success) override { whole = out->Finish(success); }
    SByteSink* out;
    bool whole = false;
  } listener(&sink);
  if (!Fetch(url, &listener)) return false;
  // Runs until the transfer ends; the message appears only after kListDelayMs.
  STransferWindow window(&m_http.Connection(), message, STransferWindow::kListDelayMs);
  window.RunModal();
  // Joins before `listener`, a local, is read or goes out of scope, and before m_failure is read.
  m_http.Join();
  // A partial body is never left in `destination`.
  if (!listener.whole) destination->clear();
  return listener.whole && m_failure == kNoFailure;
}

bool SStaticRequest::AnswerTaken() {
  const int32_t status = m_http.StatusCode();
  // A 200 resets m_resumedAt to 0 even when a range was asked, so the listener knows the body
  // starts at the file's first byte.
  if (status == 200) {
    m_resumedAt = 0;
    return true;
  }
  // Returns false without setting a failure, so Finished sorts out the status itself.
  if (m_from <= 0 || (status != 206 && status != 416)) return false;
  // "bytes N-M/T": only the range asked continues the file.
  const std::vector<SString> ranges = m_http.HeaderValues("Content-Range");
  // With m_from = 1000, "bytes 1000-4999/5000" is taken. "bytes 0-4999/5000", a 416, or two
  // Content-Range headers give kBadRange.
  const std::string expected = "bytes " + std::to_string(m_from) + "-";
  if (status != 206 || ranges.size() != 1 ||
      std::string(ranges[0].c_str()).compare(0, expected.size(), expected) != 0) {
    m_failure = kBadRange;
    return false;
  }
  m_resumedAt = m_from;
  return true;
}

bool SStaticRequest::DataReceived(const char* bytes, int count) {
  // A body of any other answer is the server's page about it, not the file.
  if (m_failure != kNoFailure) return false;
  // A bad range stops at once (false). The body of any other untaken answer, such as a 404 page,
  // is dropped and not counted as refused.
  if (!AnswerTaken()) return m_failure == kNoFailure;
  // Counts only bytes passed on to the listener; Finished compares this count with the announced
  // length.
  m_received += count;
  if (m_listener != nullptr && !m_listener->DataReceived(bytes, count)) {
    m_failure = kBodyRefused;
    return false;
  }
  return true;
}

void SStaticRequest::Finished(bool success) {
  const int32_t status = m_http.StatusCode();
  if (m_failure == kNoFailure) {
    // An abort wins over whatever status arrived.
    if (m_http.IsAborted()) {
      m_failure = kCancelled;
    } else if (status == 200 || (status == 206 && m_from > 0 && AnswerTaken())) {
      const int32_t announced = m_http.ContentLength();
      // For example, Content-Length 100 with 5 bytes received and success gives kBodyRefused; a
      // broken transfer gives kUnreachable. A length of -1 skips the count check.
      if (!success || (announced >= 0 && m_received != announced)) {
        m_failure = success ? kBodyRefused : kUnreachable;
      }
    } else if (status == 206 || status == 416) {
      // A range other than the one asked, or none the server can give.
      m_failure = m_from > 0 ? kBadRange : kRefused;
    } else if (status == 404) {
      m_failure = kNotFound;
    } else if (status >= 500 && status <= 599) {
      m_failure = kServerError;
    } else if (status > 0) {
      m_failure = kRefused;
    } else {
      // A status of 0 or less means no answer was read.
      m_failure = kUnreachable;
    }
  }
  // Cleared before the call, so no later callback of this fetch reaches the caller's listener.
  SHttpListener* listener = m_listener;
  m_listener = nullptr;
  if (listener != nullptr) listener->Finished(m_failure == kNoFailure);
}

bool SStaticRequest::MirrorMayHelp() const {
  // A missing file, another refusal, a wrong range or a cancel fail the same way on any mirror.
  return m_failure == kUnreachable || m_failure == kServerError || m_failure == kBodyRefused;
}

SString SStaticRequest::ErrorText() const {
  const SString url = SUrl(m_url).TextWithoutCredentials();
  switch (m_failure) {
    case kNoFailure:
      return SString();
    case kUnreachable:
    case kCancelled:
      // Uses the request's own error text when it has one.
      return m_http.HasError() ? m_http.StatusText()
                               : SString::Substitute(SString(kStrStaticFileCut), url);
    case kBodyRefused:
    case kBadRange:
      return SString::Substitute(SString(kStrStaticFileCut), url);
    case kServerError:
    case kNotFound:
    case kRefused:
      break;
  }
  // A 503, for example, yields "503 Service Unavailable" placed with the URL into
  // kStrStaticFileStatus.
  return SString::Substitute(SString(kStrStaticFileStatus), url,
                             SString::Substitute(SString("%1 %2"),
                                                 SString(std::to_string(m_http.StatusCode()).c_str()),
                                                 m_http.ReasonPhrase()));
}
