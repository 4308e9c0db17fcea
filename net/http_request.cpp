#include "net/http_request.h"

#include <cstring>
#include <mutex>

#include "framework/product_version.h"
#include "framework/sys_info.h"
#include "net/password_prompt.h"

namespace {

std::string ToStd(const SString& s) { return std::string(s.c_str(), s.GetLength()); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  if (found != nullptr) *found = any;
  return static_cast<int32_t>(negative ? -value : value);
}

SString FromStd(const std::string& s) {
  size_t length = s.size() > static_cast<size_t>(SString::kMaxLength) ? SString::kMaxLength : s.size();
  return SString(s.data(), static_cast<int>(length));
}

std::mutex& UserAgentMutex() {
  static std::mutex mutex;
  return mutex;
}

SString& UserAgentValue() {
  static SString value;
  return value;
}

}  // namespace

SHttpRequest::SHttpRequest() = default;

SHttpRequest::~SHttpRequest() { StopThread(); }

void SHttpRequest::SetURL(const SUrl& url) {
  m_url = url.Detached();
  if (!m_url.IsValid()) SetError(SString(6100));
}

void SHttpRequest::AddFormField(const SString& name, const SString& value) {
  m_formFields.emplace_back(name.Detach(), value.Detach());
}

void SHttpRequest::AddHeader(const SString& name, const SString& value, bool replace) {
  if (name.IsEmpty()) return;
  if (replace) {
    std::erase_if(m_requestHeaders, [&](const Pair& p) { return p.first.CompareNoCase(name) == 0; });
  }
  m_requestHeaders.emplace_back(name.Detach(), value.Detach());
}

void SHttpRequest::SetBody(const SString& contentType, SBodySource* source, int32_t length) {
  m_bodyContentType = contentType.Detach();
  m_bodySource = length > 0 ? source : nullptr;
  m_bodyLength = length > 0 ? length : 0;
}

std::vector<SString> SHttpRequest::HeaderValues(const char* name) const {
  std::vector<SString> values;
  for (const Pair& p : m_responseHeaders) {
    if (p.first.CompareNoCase(name) == 0) values.push_back(p.second.Detach());
  }
  return values;
}

SString SHttpRequest::DefaultUserAgent() {
  {
    std::lock_guard<std::mutex> lock(UserAgentMutex());
    if (!UserAgentValue().IsEmpty()) return UserAgentValue().Detach();
  }
  // Built from fresh copies of the characters only: the process-wide values
  // belong to the main thread, and this may run on a worker.
  SString agent(32760);
  agent += '/';
  agent += ProductVersionText();
  agent += " (";
  agent += OsName().c_str();
  agent += ' ';
  agent += OsVersionText().c_str();
  agent += ')';
  return agent;
}

void SHttpRequest::SetDefaultUserAgent(const SString& value) {
  std::lock_guard<std::mutex> lock(UserAgentMutex());
  UserAgentValue() = value.Detach();
}

std::string SHttpRequest::BuildRequestText(const SString& formText) const {
  std::string text = m_method == kPost ? "POST " : "GET ";
  text += ToStd(m_requestPath);
  if (m_method == kGet && !formText.IsEmpty()) {
    text += '?';
    text += ToStd(formText);
  }
  text += " HTTP/1.0\r\n";
  text += "host: " + ToStd(m_hostName) + ":" + std::to_string(m_port) + "\r\n";
  bool hasUserAgent = false;
  for (const Pair& p : m_requestHeaders) {
    text += ToStd(p.first) + ": " + ToStd(p.second) + "\r\n";
    if (p.first.CompareNoCase("user-agent") == 0) hasUserAgent = true;
  }
  if (!hasUserAgent) text += "User-Agent: " + ToStd(DefaultUserAgent()) + "\r\n";
  return text;
}

void SHttpRequest::Transact() {
  m_bodyBytes = 0;
  m_responseHeaders.clear();

  SString formText;
  for (const Pair& p : m_formFields) {
    if (!formText.IsEmpty()) formText += '&';
    formText += p.first;
    formText += '=';
    formText += p.second;
  }
  m_requestPath = SString("/") + m_url.Directory();
  if (!m_url.File().IsEmpty()) {
    if (m_requestPath.GetLength() > 1) m_requestPath += '/';
    m_requestPath += m_url.File();
  }
  const std::string base = BuildRequestText(formText);

  if (!m_userName.IsEmpty() || !m_password.IsEmpty()) {
    m_authenticator = std::make_unique<SBasicAuthenticator>(false);
  }
  m_retry = false;
  m_challenge = false;
  do {
    m_retry = false;
    std::string text = base;
    if (m_authenticator && m_challenge && m_authEnabled) {
      m_challenge = false;
      if (!Prompt()) {
        // Cancelled: the challenge response is all the caller gets.
        m_authenticator.reset();
        DeliverHeldBody();
        break;
      }
    }
    if (m_authenticator) text += m_authenticator->HeaderLine(m_userName, m_password) + "\r\n";
    SBodySource* body = nullptr;
    if (m_method == kPost) {
      if (!formText.IsEmpty()) {
        text += "Content-Length: " + std::to_string(formText.GetLength()) + "\r\n\r\n";
        text += ToStd(formText);
      } else if (m_bodySource != nullptr) {
        text += "Content-Type: ";
        text += m_bodyContentType.IsEmpty() ? "text/plain" : ToStd(m_bodyContentType);
        text += "\r\nContent-Length: " + std::to_string(m_bodyLength) + "\r\n\r\n";
        body = m_bodySource;
      } else {
        text += "\r\n";
      }
    } else {
      text += "\r\n";
    }
    Send(text, body);
    // The request may carry credentials: do not leave them in freed memory.
    std::fill(text.begin(), text.end(), '\0');
    ResetResponse();
    Receive(m_requestPath);
  } while (m_retry && !HasError());

  m_heldBody.reset();
  if (!HasError() && m_statusCode > 200) {
    SetError(SString::Substitute(SString(6132), SString::FromInt(m_statusCode), m_reason));
  }
  NotifyFinished(!HasError());
}

void SHttpRequest::ResetResponse() {
  m_readingHeader = true;
  m_headerBuffer.clear();
  m_responseContentType.Empty();
  m_reason.Empty();
  m_contentLength = -1;
  m_statusCode = 200;
  m_responseHeaders.clear();
  // A held body belongs to one response: a shorter second one must not be
  // followed by the tail of the first.
  if (m_heldBody) m_heldBody->clear();
}

void SHttpRequest::DataReceived(const char* bytes, int count) {
  int i = 0;
  while (m_readingHeader && i < count) {
    m_headerBuffer += bytes[i++];
    size_t n = m_headerBuffer.size();
    if (n >= 4 && std::memcmp(m_headerBuffer.data() + n - 4, "\r\n\r\n", 4) == 0) {
      m_headerBuffer.resize(n - 4);
      m_readingHeader = false;
      ParseHeader();
      if (HasError()) return;
      if (m_authEnabled && (m_statusCode == 401 || m_statusCode == 407)) TakeChallenge();
    } else if (n > kMaxHeaderBytes) {
      SetError(SString(6131));
      return;
    }
  }
  int remaining = count - i;
  if (remaining <= 0) return;
  if (!m_retry) m_bodyBytes += static_cast<uint32_t>(remaining);
  if (m_listener == nullptr) return;
  if (m_retry) {
    if (!m_heldBody) m_heldBody = std::make_unique<std::string>();
    m_heldBody->append(bytes + i, remaining);
  } else {
    DeliverBody(bytes + i, remaining);
  }
}

void SHttpRequest::ParseHeader() {
  std::vector<std::string> lines;
  size_t start = 0;
  const std::string& h = m_headerBuffer;
  for (size_t k = 0; k <= h.size(); ++k) {
    if (k == h.size() || h[k] == '\r' || h[k] == '\n') {
      if (k > start) lines.push_back(h.substr(start, k - start));
      start = k + 1;
    }
  }
  if (lines.empty() || lines[0].compare(0, 5, "HTTP/") != 0) {
    SetError(SString(6131));
    return;
  }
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
  if (nextWord(&version) && nextWord(&code)) {
    m_statusCode = LeadingNumber(code, nullptr);
    m_reason = FromStd(Trimmed(status.substr(pos)));
  }

  bool haveLength = false;
  for (size_t k = 1; k < lines.size(); ++k) {
    size_t colon = lines[k].find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = Trimmed(lines[k].substr(0, colon));
    std::string value = Trimmed(lines[k].substr(colon + 1));
    SString sname = FromStd(name);
    if (!haveLength && sname.CompareNoCase("content-length") == 0) {
      haveLength = true;
      bool found = false;
      int32_t length = LeadingNumber(value, &found);
      m_contentLength = found ? length : -1;
    }
    if (m_responseContentType.IsEmpty() && !value.empty() &&
        sname.CompareNoCase("content-type") == 0) {
      m_responseContentType = FromStd(value);
    }
    m_responseHeaders.emplace_back(sname, FromStd(value));
  }
}

void SHttpRequest::TakeChallenge() {
  m_authenticator.reset();
  const bool proxy = m_statusCode == 407;
  for (const SString& header : HeaderValues(proxy ? "proxy-authenticate" : "www-authenticate")) {
    std::string value = ToStd(header);
    size_t pos = 0;
    while (!m_authenticator && pos < value.size()) {
      while (pos < value.size() && IsBlank(value[pos])) ++pos;
      size_t end = value.find(' ', pos);
      std::string scheme = Trimmed(value.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      if (CompareNoCase(scheme.c_str(), "basic") == 0) {
        m_authenticator = std::make_unique<SBasicAuthenticator>(proxy);
        m_retry = true;
        m_challenge = true;
        break;
      }
      size_t comma = value.find(',', pos);
      pos = comma == std::string::npos ? value.size() : comma + 1;
    }
    if (m_authenticator) break;
  }
}

void SHttpRequest::DeliverBody(const char* bytes, int count) {
  SHttpListener* listener = m_listener;
  bool taken = false;
  if (!CallOnMain([=] { return listener->DataReceived(bytes, count); }, &taken)) return;
  if (!taken) SetError(SString(6130));
}

void SHttpRequest::DeliverHeldBody() {
  if (!m_heldBody || m_listener == nullptr) return;
  const std::string& held = *m_heldBody;
  for (size_t offset = 0; offset < held.size() && !HasError();) {
    size_t piece = held.size() - offset;
    if (piece > static_cast<size_t>(kTransferBufferSize)) piece = kTransferBufferSize;
    m_bodyBytes += static_cast<uint32_t>(piece);
    DeliverBody(held.data() + offset, static_cast<int>(piece));
    offset += piece;
  }
}

bool SHttpRequest::Prompt() {
  // What the prompt works on lives in a block the call owns: an abandoned
  // call may still be showing its dialog when the worker has gone.
  struct Fields {
    SString host, user, password;
  };
  auto fields = std::make_shared<Fields>();
  fields->host = m_hostName.Detach();
  fields->user = m_userName.Detach();
  fields->password = m_password.Detach();
  bool accepted = false;
  bool ran = CallOnMain(
      [fields] {
        SString user = fields->user.Detach();
        SString password = fields->password.Detach();
        if (!RunPasswordPrompt(fields->host, &user, &password)) return false;
        fields->user = user.Detach();
        fields->password = password.Detach();
        return true;
      },
      &accepted);
  if (!ran || !accepted) return false;
  m_userName = fields->user.Detach();
  m_password = fields->password.Detach();
  return true;
}

void SHttpRequest::Completed(bool completed) {
  (void)completed;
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
  CallOnMain(
      [=] {
        listener->Finished(success);
        return true;
      },
      &ignored);
}
