#include "net/package_request.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "framework/sys_info.h"
#include "framework/ui/ui_backend.h"
#include "net/transfer_window.h"
#include "net/url.h"
#include "string_ids.h"

namespace {

SString Decimal(int64_t value) { return SString::FromView(std::to_string(value)); }

// The hardware line: CPU name, speed in MHz, memory in megabytes.
SString HardwareText() {
  return CpuName() + "; " + Decimal(CpuSpeedMHz()) + "; " + Decimal(PhysicalMemoryMB());
}

// Waits for `request` in the modal transfer window, which shows `message`
// once `delayMs` has passed and keeps the worker's listener calls flowing
// meanwhile; true when the user cancelled it there. Each exchange names
// itself, so that a window that does appear tells what it waits for.
bool WaitInTransferWindow(SPackageRequest& request, const SString& message, uint32_t delayMs) {
  STransferWindow window(&request.Connection(), message, delayMs);
  window.RunModal();
  request.http().Join();
  return window.WasCancelled();
}

}  // namespace

SPackageRequest::SPackageRequest(SNetSession& session, SaltSource salts)
    : m_session(session), m_encoder(std::move(salts)) {
  m_http.SetListener(this);
}

SPackageRequest::~SPackageRequest() = default;

SString SPackageRequest::ErrorText() const {
  return m_http.HasError() ? m_http.StatusText() : m_startError;
}

bool SPackageRequest::Start(const std::string& payload, SHttpListener* listener) {
  if (payload.empty() || m_http.IsRunning()) return false;
  m_startError.Empty();
  if (m_session.BeginHandshake()) {
    const bool cancelled = !RunHandshake() && !m_startError.IsEmpty();
    // A cancelled handshake: the user cancelled the exchange while it was
    // still shaking hands; the request does not go on (and the next one
    // shakes hands again).
    m_session.EndHandshake(cancelled);
    if (cancelled) return false;
  }

  m_listener = listener;
  m_reply.Reset();
  m_payload = payload;
  m_source = SMemoryPayloadSource(m_payload);
  m_encoder.SetPayload({&m_source});
  m_encoder.SetToken(m_session.Token());
  m_encoder.Reset();

  SString url = m_serverUrl.IsEmpty() ? m_session.DefaultServerUrl() : m_serverUrl;
  m_http.SetURL(SUrl(url));
  m_http.SetMethod(SHttpRequest::kPost);
  const int64_t length =
      SPackageFrameEncoder::FrameLength(static_cast<int64_t>(m_payload.size()), true);
  m_http.SetBody(kContentType, this, static_cast<int32_t>(length));
  m_http.Connection().SetStallTimeoutMs(m_session.StallMs());
  m_http.Connection().SetSlowLimit(m_session.SlowBytesPerSecond(), m_session.SlowWindowMs());
  m_http.Connection().SetTlsTrust(m_session.TlsTrust());
  m_http.Connection().SetProxySettings(m_session.ProxyOverride(), m_session.Environment());
  const SString userAgent = m_session.UserAgent();
  if (!userAgent.IsEmpty()) m_http.AddHeader("User-Agent", userAgent, true);
  m_http.AddHeader("User-Hardware", HardwareText(), true);
  return m_http.Begin(true);
}

bool SPackageRequest::RunHandshake() {
  SPackageRequest handshake(m_session);
  handshake.SetServerUrl(m_serverUrl);
  std::string reply;
  SBoundedStringSink sink(&reply, 64);
  SFrameReplyListener listener(&sink);
  // The handshake itself must not start another one: the flags say it runs.
  if (!handshake.Start(BuildHandshakePayload(), &listener)) return false;
  if (WaitInTransferWindow(handshake, SString(kStrConnectingToServer),
                           STransferWindow::kListDelayMs)) {
    m_startError = handshake.ErrorText();
    if (m_startError.IsEmpty()) m_startError = SString(kStrAborted);
    return false;
  }
  uint32_t value = 0;
  if (handshake.resultCode() != 0 || listener.status() != SPackageFrameDecoder::kOk ||
      !ParseHandshakeReply(reply, &value)) {
    return false;
  }
  m_session.SetServerValue(value);
  return true;
}

bool SPackageRequest::RunToString(const std::string& payload, const SString& message,
                                  std::string* destination, size_t maxBytes) {
  if (m_productCode.IsEmpty() || m_http.IsRunning()) return false;
  m_resultCode = kResultPending;
  m_serverMessage.Empty();
  destination->clear();
  SBoundedStringSink sink(destination, maxBytes);
  SFrameReplyListener listener(&sink);
  if (!Start(payload, &listener)) return false;
  WaitInTransferWindow(*this, message, STransferWindow::kListDelayMs);
  return m_reply.lineDone() && m_resultCode == 0 &&
         listener.status() == SPackageFrameDecoder::kOk;
}

bool SPackageRequest::GetFileList(std::string* destination, size_t maxBytes) {
  const std::string code(m_productCode.c_str(), static_cast<size_t>(m_productCode.GetLength()));
  return RunToString(BuildFileListPayload(code), SString(kStrGettingFileList), destination,
                     maxBytes);
}

bool SPackageRequest::GetSignature(std::string* destination, size_t maxBytes) {
  const std::string archive(m_productCode.c_str(),
                            static_cast<size_t>(m_productCode.GetLength()));
  return RunToString(BuildFetchSignaturePayload(archive), SString(kStrGettingSignature),
                     destination, maxBytes);
}

bool SPackageRequest::GetPatchSignature(std::string* destination, size_t maxBytes) {
  const std::string archive(m_productCode.c_str(),
                            static_cast<size_t>(m_productCode.GetLength()));
  return RunToString(BuildFetchPatchSignaturePayload(archive), SString(kStrGettingSignature),
                     destination, maxBytes);
}

bool SPackageRequest::FetchPatch(const SString& patchHash, SHttpListener* listener) {
  if (patchHash.IsEmpty() || m_http.IsRunning()) return false;
  m_resultCode = kResultPending;
  m_serverMessage.Empty();
  const std::string hash(patchHash.c_str(), static_cast<size_t>(patchHash.GetLength()));
  return Start(BuildFetchPatchPayload(hash), listener);
}

bool SPackageRequest::FetchItem(const SString& pathKey, SHttpListener* listener) {
  if (m_productCode.IsEmpty() || pathKey.IsEmpty() || m_http.IsRunning()) return false;
  m_resultCode = kResultPending;
  m_serverMessage.Empty();
  std::string archive(m_productCode.c_str(), static_cast<size_t>(m_productCode.GetLength()));
  std::string key(pathKey.c_str(), static_cast<size_t>(pathKey.GetLength()));
  return Start(BuildFetchItemPayload(archive, key), listener);
}

void SPackageRequest::EndChain() {
  if (m_http.IsRunning() || !m_session.BeginClosing()) return;
  if (Start(BuildEndChainPayload(), nullptr)) Wait();
  m_session.EndClosing();
}

void SPackageRequest::Wait() {
  // No window: the closing command runs as the application ends, and a
  // window then would ask the user about an exchange that is not theirs.
  if (Connection().IsRunning()) {
    SUiBackend::Current().RunLoop([this] { return !Connection().IsRunning(); }, kWaitPollMs);
  }
  m_http.Join();
}

bool SPackageRequest::Read(char* destination, int* count) {
  int64_t got = m_encoder.Read(reinterpret_cast<uint8_t*>(destination), *count);
  if (got <= 0) {
    *count = 0;
    return false;
  }
  *count = static_cast<int>(got);
  return true;
}

void SPackageReplyReader::Reset() {
  m_lineDone = false;
  m_line.clear();
  m_resultCode = 0;
  m_message.Empty();
  m_tracker = 0;
}

bool SPackageReplyReader::Take(const char* bytes, int count, const char** payload,
                               int* payloadCount) {
  int used = 0;
  *payload = bytes + count;
  *payloadCount = 0;
  if (!m_lineDone) {
    while (used < count && bytes[used] != '\0') ++used;
    m_line.append(bytes, static_cast<size_t>(used));
    // A server that never ends its line would grow it without bound.
    if (m_line.size() > kMaxResultLine) return false;
    if (used == count) return true;
    ++used;  // the zero byte
    TakeResultLine();
  }
  *payload = bytes + used;
  *payloadCount = count - used;
  // Only the last four bytes stay in the tracker: a block of hundreds of
  // kilobytes would otherwise cost a shift per byte on the receiving path.
  for (int i = std::max(used, count - 4); i < count; ++i) {
    m_tracker = (m_tracker << 8) | static_cast<uint8_t>(bytes[i]);
  }
  return true;
}

// The first word is the code (decimal), the rest the server's message. A
// line that does not start with a number is a failure with the whole line
// as the message.
void SPackageReplyReader::TakeResultLine() {
  m_lineDone = true;
  size_t space = m_line.find(' ');
  std::string word = m_line.substr(0, space);
  char* end = nullptr;
  long long code = word.empty() ? -1 : std::strtoll(word.c_str(), &end, 10);
  if (word.empty() || end == nullptr || *end != '\0' || code < INT32_MIN || code > INT32_MAX) {
    m_resultCode = -1;
    m_message = SString::FromView(m_line);
    return;
  }
  m_resultCode = static_cast<int32_t>(code);
  m_message = space == std::string::npos ? SString() : SString::FromView(m_line.substr(space + 1));
}

bool SPackageRequest::DataReceived(const char* bytes, int count) {
  const bool hadLine = m_reply.lineDone();
  const char* payload = nullptr;
  int payloadCount = 0;
  if (!m_reply.Take(bytes, count, &payload, &payloadCount)) return false;
  if (!hadLine && m_reply.lineDone()) {
    m_resultCode = m_reply.resultCode();
    m_serverMessage = m_reply.message();
  }
  if (payloadCount == 0 || m_listener == nullptr) return true;
  return m_listener->DataReceived(payload, payloadCount);
}

void SPackageRequest::Finished(bool success) {
  if (!m_reply.lineDone()) {
    m_resultCode = kResultNoReply;
  } else if (m_resultCode == 0) {
    m_session.SetChainValue(m_reply.tracker());
  }
  SHttpListener* listener = m_listener;
  m_listener = nullptr;
  if (listener != nullptr) listener->Finished(success && m_reply.lineDone() && m_resultCode == 0);
}
