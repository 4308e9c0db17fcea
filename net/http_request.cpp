#include "net/http_request.h"

#include <algorithm>
#include <cstring>

#include "framework/product_version.h"
#include "framework/secure_wipe.h"
#include "framework/sys_info.h"
#include "net/proxy_request_line.h"
#include "string_ids.h"

namespace {

// How long the socket must stay empty before the worker hands the blocks
// it holds to the main thread: short enough to go unnoticed on a progress
// display, long enough to span the gaps of a sender that is still sending.
constexpr int kSenderPauseMs = 2;

}  // namespace

SHttpRequest::SHttpRequest() = default;

// m_connection, the last member, stops the worker as it goes.
SHttpRequest::~SHttpRequest() = default;

void SHttpRequest::SetURL(const SUrl& url) {
  m_connection.SetUrl(url);
  if (!url.IsValid()) m_connection.SetError(SString(kStrInvalidUrl));
}

void SHttpRequest::AddFormField(const SString& name, const SString& value) {
  m_formFields.emplace_back(name.Detach(), value.Detach());
}

void SHttpRequest::AddHeader(const SString& name, const SString& value, bool replace) {
  // A line break in either would let the caller's text add lines of its
  // own to the request.
  if (!IsHttpHeaderName(name) || !IsHttpHeaderValue(value)) return;
  if (replace) {
    std::erase_if(m_requestHeaders, [&](const SHttpHeader& h) { return h.first.CompareNoCase(name) == 0; });
  }
  m_requestHeaders.emplace_back(name.Detach(), value.Detach());
}

void SHttpRequest::RemoveHeader(const SString& name) {
  std::erase_if(m_requestHeaders, [&](const SHttpHeader& h) { return h.first.CompareNoCase(name) == 0; });
}

void SHttpRequest::SetBody(const SString& contentType, SBodySource* source, int32_t length) {
  m_bodyContentType = IsHttpHeaderValue(contentType) ? contentType.Detach() : SString();
  m_bodySource = length > 0 ? source : nullptr;
  m_bodyLength = length > 0 ? length : 0;
}

std::vector<SString> SHttpRequest::HeaderValues(const char* name) const {
  std::vector<SString> values = m_response.HeaderValues(name);
  for (SString& value : values) value = value.Detach();
  return values;
}

SString SHttpRequest::DefaultUserAgent() {
  // Built from fresh copies of the characters only: the process-wide values
  // belong to the main thread, and this may run on a worker.
  SString agent(kStrApplicationName);
  agent += '/';
  agent += ProductVersionText();
  agent += " (";
  agent += OsName().c_str();
  agent += ' ';
  agent += OsVersionText().c_str();
  agent += ')';
  // System texts are not ours to trust with the request's line structure.
  for (int i = 0; i < agent.GetLength(); ++i) {
    if (static_cast<unsigned char>(agent[i]) < 0x20) agent.SetAt(i, ' ');
  }
  return agent;
}

uint16_t SHttpRequest::DefaultPort() const {
  return m_connection.Url().HasScheme(SUrl::HttpsScheme()) ? 443 : 80;
}

void SHttpRequest::Starting(bool threaded) {
  // A CONNECT request names the client as the request itself does.
  SString agent = m_userAgent.IsEmpty() ? DefaultUserAgent() : m_userAgent;
  for (const SHttpHeader& header : m_requestHeaders) {
    if (header.first.CompareNoCase("user-agent") == 0) agent = header.second;
  }
  m_connection.SetTunnelUserAgent(agent);
  SHttpListener* listener = m_listener;
  m_feed.Open([listener](const char* bytes, int count) { return listener->DataReceived(bytes, count); },
              [this] {
                m_connection.SetError(SString(kStrWriteIncomingFailed));
                // The worker may wait in recv for more of a body nobody takes.
                m_connection.InterruptSocket();
              },
              !threaded);
}

void SHttpRequest::Transact() {
  m_bodyBytes = 0;
  m_response.Reset();
  // Only what this exchange's URL carries, or a challenge, makes one.
  m_authenticator.reset();

  SHttpRequestParts parts;
  parts.post = m_method == kPost;
  parts.path = HttpRequestPath(m_connection.Url());
  parts.formText = HttpFormText(m_formFields);
  parts.hostName = m_connection.HostName();
  parts.port = m_connection.Port();
  parts.https = m_connection.Url().HasScheme(SUrl::HttpsScheme());
  parts.headers = &m_requestHeaders;
  parts.userAgent = m_userAgent.IsEmpty() ? DefaultUserAgent() : m_userAgent;
  parts.hasBody = m_bodySource != nullptr;
  parts.bodyContentType = m_bodyContentType;
  parts.bodyLength = m_bodyLength;
  m_requestPath = parts.path;
  // A plain request through a proxy names the whole URL; an https one goes
  // through the proxy's tunnel in the direct form.
  const bool viaProxy = !m_connection.ProxyChoice().direct && !parts.https;
  const std::string head = viaProxy ? HttpProxyRequestHead(parts) : HttpRequestHead(parts);
  const std::string tail = HttpRequestTail(parts);
  SBodySource* const body = parts.post && parts.formText.IsEmpty() ? m_bodySource : nullptr;

  if (!m_connection.UserName().IsEmpty() || !m_connection.Password().IsEmpty()) {
    m_authenticator = std::make_unique<SBasicAuthenticator>(false);
  }
  m_retry = false;
  m_challenge = false;
  m_proxyChallenge = false;
  do {
    m_retry = false;
    if (m_proxyChallenge) {
      m_proxyChallenge = false;
      if (!m_connection.PromptProxyCredentials()) {
        DeliverHeldBody();
        break;
      }
    }
    if (m_authenticator && m_challenge && m_connection.AuthenticationEnabled()) {
      m_challenge = false;
      if (!Prompt()) {
        // Cancelled: the challenge response is all the caller gets.
        m_authenticator.reset();
        DeliverHeldBody();
        break;
      }
    }
    // The text may carry credentials: it lives in memory that is wiped.
    SSecretBytes text;
    text.reserve(head.size() + tail.size() + 256);
    AppendSecret(&text, head.data(), head.size());
    // The proxy's credentials, never the server's, go to the proxy.
    if (viaProxy) AppendProxyAuthorizationLine(m_connection.ProxyChoice(), &text);
    if (m_authenticator) {
      m_authenticator->AppendHeaderLine(m_connection.UserName(), m_connection.Password(), &text);
      AppendSecret(&text, "\r\n", 2);
    }
    AppendSecret(&text, tail.data(), tail.size());
    if (m_connection.Connect()) {
      m_connection.SetStatus(SString::Substitute(SString(kStrRequesting), m_requestPath));
      m_connection.Send(text.data(), text.size(), body);
    }
    ResetResponse();
    ReceiveResponse();
  } while (m_retry && !HasError());

  m_authenticator.reset();
  m_heldBody.reset();
  // The listener's answers decide the outcome: wait until it has had every
  // block (a refusal sets the error).
  m_feed.Flush();
  // A 206 is the answer to a range the caller asked for (which checks its
  // Content-Range); any other status above 200 is an error.
  const bool askedRange = std::any_of(m_requestHeaders.begin(), m_requestHeaders.end(),
                                      [](const SHttpHeader& h) { return h.first.CompareNoCase("range") == 0; });
  if (!HasError() && m_response.StatusCode() > 200 && !(m_response.StatusCode() == 206 && askedRange)) {
    m_connection.SetError(SString::Substitute(SString(kStrHttpError), SString::FromInt(m_response.StatusCode()),
                                              m_response.Reason()));
  }
  NotifyFinished(!HasError());
}

bool SHttpRequest::ResponseComplete() const {
  return m_response.HeaderComplete() && m_response.ContentLength() >= 0 &&
         m_responseBodyBytes >= static_cast<uint32_t>(m_response.ContentLength());
}

void SHttpRequest::ResetResponse() {
  m_response.Reset();
  m_responseBodyBytes = 0;
  // A held body belongs to one response: a shorter second one must not be
  // followed by the tail of the first.
  if (m_heldBody) m_heldBody->clear();
}

void SHttpRequest::ReceiveResponse() {
  if (HasError()) return;
  m_connection.SetStatus(SString::Substitute(SString(kStrReceiving), m_requestPath));
  for (;;) {
    bool outOfMemory = false;
    SMainThreadFeed::Block block = m_feed.TakeBlock(&outOfMemory);
    if (!block) {
      // Closed by an abort or a refusal, whose error is set already, or by
      // an event queue that dropped a block: the body is incomplete then.
      m_connection.SetError(SString(outOfMemory ? kStrNoReceiveBuffer : kStrWriteIncomingFailed));
      return;
    }
    // The listener gets what has come so far before the worker waits for
    // more. A gap shorter than a sender's pause does not count: during a
    // fast transfer the socket empties for microseconds at a time, and
    // waking the main thread for each of those (hundreds per second) lets
    // it run on the sender's processor and slow the sender down.
    if (m_connection.ReceiveWouldWait(kSenderPauseMs)) m_feed.Notify();
    int count = m_connection.ReceiveSome(block.get(), SMainThreadFeed::kBlockSize);
    if (count <= 0) {
      m_feed.GiveBack(std::move(block));
      return;
    }
    TakeBlock(std::move(block), count);
    if (HasError()) return;
  }
}

void SHttpRequest::TakeBlock(SMainThreadFeed::Block block, int count) {
  int offset = 0;
  if (m_response.ReadingHeader()) {
    offset = m_response.Feed(block.get(), count);
    if (m_response.IsInvalid()) {
      m_connection.SetError(SString(kStrInvalidHttpHeader));
      m_feed.GiveBack(std::move(block));
      return;
    }
    if (m_response.HeaderComplete() && m_connection.AuthenticationEnabled()) TakeChallenge();
  }
  int remaining = count - offset;
  if (remaining <= 0 || m_response.ReadingHeader()) {
    m_feed.GiveBack(std::move(block));
    return;
  }
  m_responseBodyBytes += static_cast<uint32_t>(remaining);
  if (!m_retry) m_bodyBytes += static_cast<uint32_t>(remaining);
  if (m_listener == nullptr) {
    m_feed.GiveBack(std::move(block));
  } else if (m_retry) {
    // Held for a prompt that may be cancelled, up to a bound; the rest of
    // the challenge's body is read and dropped.
    if (!m_heldBody) m_heldBody = std::make_unique<std::string>();
    size_t room = kMaxHeldBodyBytes - std::min(m_heldBody->size(), kMaxHeldBodyBytes);
    m_heldBody->append(block.get() + offset, std::min(static_cast<size_t>(remaining), room));
    m_feed.GiveBack(std::move(block));
  } else {
    m_feed.Push(std::move(block), offset, remaining);
  }
}

void SHttpRequest::TakeChallenge() {
  const int32_t status = m_response.StatusCode();
  if (status != 401 && status != 407) return;
  const SHttpResponse::Challenge challenge = m_response.BasicChallenge();
  if (status == 407) {
    // Only a proxy asks for the proxy's credentials; a 407 from a server
    // reached directly is an error like any other.
    if (challenge != SHttpResponse::Challenge::kProxyBasic || m_connection.ProxyChoice().direct) return;
    m_retry = true;
    m_proxyChallenge = true;
    return;
  }
  m_authenticator.reset();
  if (challenge == SHttpResponse::Challenge::kNone) return;
  m_authenticator = std::make_unique<SBasicAuthenticator>(false);
  m_retry = true;
  m_challenge = true;
}

void SHttpRequest::DeliverHeldBody() {
  if (!m_heldBody || m_listener == nullptr) return;
  const std::string& held = *m_heldBody;
  for (size_t offset = 0; offset < held.size() && !HasError();) {
    size_t piece = held.size() - offset;
    if (piece > static_cast<size_t>(SMainThreadFeed::kBlockSize)) piece = SMainThreadFeed::kBlockSize;
    bool outOfMemory = false;
    SMainThreadFeed::Block block = m_feed.TakeBlock(&outOfMemory);
    if (!block) {
      m_connection.SetError(SString(outOfMemory ? kStrNoReceiveBuffer : kStrWriteIncomingFailed));
      return;
    }
    std::memcpy(block.get(), held.data() + offset, piece);
    m_bodyBytes += static_cast<uint32_t>(piece);
    m_feed.Push(std::move(block), 0, static_cast<int>(piece));
    offset += piece;
  }
}

bool SHttpRequest::Prompt() {
  SString user = m_connection.UserName().Detach();
  SString password = m_connection.Password().Detach();
  const bool ok = m_connection.PromptCredentials(m_connection.HostName(), &user, &password);
  if (ok) m_connection.SetCredentials(user, password);
  SecureWipe(&user);
  SecureWipe(&password);
  return ok;
}

void SHttpRequest::Completed() {
  // A transfer that failed before its transaction (bad URL, no socket, host
  // not found) still ends once for its listener, which may be waiting to
  // finish or clean up its destination.
  if (!m_listenerFinished) NotifyFinished(!HasError());
  m_listenerFinished = false;
}

void SHttpRequest::NotifyFinished(bool success) {
  m_listenerFinished = true;
  if (m_listener == nullptr) return;
  SHttpListener* listener = m_listener;
  bool ignored = false;
  m_connection.CallOnMain(
      [=] {
        listener->Finished(success);
        return true;
      },
      &ignored);
}
