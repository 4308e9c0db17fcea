#include "install/item_fetcher.h"

#include <chrono>

#include "framework/event_queue.h"
#include "framework/run_log.h"
#include "net/package_request.h"
#include "net/url.h"
#include "string_ids.h"

namespace {

// How long one wait for posted events lasts before the fetches and the
// cancel flag are looked at again: a request that ends posts nothing after
// its last listener call.
constexpr int kWaitSliceMs = 2;

// Passes the reply frame to the item's chain and notes that the exchange
// ended (the package request calls Finished once, on the main thread).
class SFetchListener : public SHttpListener {
 public:
  explicit SFetchListener(SItemSink* sink) : m_frame(sink) {}
  bool DataReceived(const char* bytes, int count) override {
    m_bytes += count > 0 ? count : 0;
    return m_frame.DataReceived(bytes, count);
  }
  void Finished(bool success) override {
    m_frame.Finished(success);
    m_ended = true;
  }
  bool ended() const { return m_ended; }
  int64_t bytes() const { return m_bytes; }

 private:
  SFrameReplyListener m_frame;
  bool m_ended = false;
  int64_t m_bytes = 0;
};

}  // namespace

struct SItemFetcher::Fetch {
  explicit Fetch(SNetSession& session) : request(session) {}
  SPackageRequest request;
  std::unique_ptr<SItemSink> sink;
  std::unique_ptr<SFetchListener> listener;
  size_t index = 0;
  SString pathKey;
  bool started = false;
  bool retried = false;
  size_t attempts = 0;  // further tries after the data did not arrive
  std::chrono::steady_clock::time_point began;

  bool Ended() const { return !started || (listener && listener->ended()); }
};

SItemFetcher::SItemFetcher(SNetSession& session, const SString& serverUrl,
                           const SString& archiveId)
    : m_session(session), m_serverUrl(serverUrl), m_archiveId(archiveId) {}

SItemFetcher::~SItemFetcher() { AbortAll(); }

void SItemFetcher::SetMaxInFlight(size_t count) {
  if (count < 1) count = 1;
  if (count > kMaxFetchesInFlight) count = kMaxFetchesInFlight;
  m_limit = count;
}

bool SItemFetcher::StartFetch(Fetch* fetch, size_t index, const SString& pathKey,
                              SItemFetchClient* client) {
  fetch->index = index;
  fetch->pathKey = pathKey;
  fetch->started = false;
  fetch->listener.reset();
  fetch->sink = client->PrepareItem(index);
  if (!fetch->sink) return false;
  fetch->listener = std::make_unique<SFetchListener>(fetch->sink.get());
  fetch->began = std::chrono::steady_clock::now();
  fetch->request.SetServerUrl(m_serverUrl);
  fetch->request.SetProductCode(m_archiveId);
  fetch->started = fetch->request.FetchItem(pathKey, fetch->listener.get());
  // A request that never started still ends its chain, which removes the
  // item's temporary file.
  if (!fetch->started) fetch->sink->Finish(false);
  return true;
}

size_t SItemFetcher::Running() const {
  size_t running = 0;
  for (const auto& fetch : m_inFlight) running += fetch->Ended() ? 0 : 1;
  return running;
}

bool SItemFetcher::TopUp(const std::vector<SString>& pathKeys, SItemFetchClient* client) {
  while (m_next < pathKeys.size() && m_inFlight.size() < kMaxPending && Running() < m_limit) {
    std::unique_ptr<Fetch> fetch;
    if (!m_idle.empty()) {
      fetch = std::move(m_idle.back());
      m_idle.pop_back();
    } else {
      fetch = std::make_unique<Fetch>(m_session);
    }
    fetch->retried = false;
    fetch->attempts = 0;
    if (!StartFetch(fetch.get(), m_next, pathKeys[m_next], client)) {
      m_idle.push_back(std::move(fetch));
      return false;
    }
    ++m_next;
    m_inFlight.push_back(std::move(fetch));
    const size_t running = Running();
    if (running > m_peak) m_peak = running;
  }
  return true;
}

bool SItemFetcher::WaitFor(Fetch* fetch, SItemFetchClient* client,
                           const std::vector<SString>* keys) {
  SEventQueue& queue = SEventQueue::Get();
  for (;;) {
    queue.Drain();
    // A Cancel confirmed during this turn wins over a reply that arrived
    // meanwhile.
    client->Idle();
    if (client->IsCancelled()) return false;
    if (fetch->Ended()) break;
    if (keys != nullptr && !m_topUpFailed && !TopUp(*keys, client)) m_topUpFailed = true;
    queue.WaitForEvents(kWaitSliceMs);
  }
  // The worker may still be leaving its thread; the request is reused.
  if (fetch->started) fetch->request.http().Join();
  return true;
}

SItemFetchClient::Outcome SItemFetcher::OutcomeOf(const Fetch& fetch) {
  const SItemSink& sink = *fetch.sink;
  if (sink.cancelled()) return SItemFetchClient::kItemCancelled;
  if (sink.refused()) return SItemFetchClient::kUnpackFailed;
  if (!fetch.started || fetch.request.resultCode() != 0 || !fetch.request.ErrorText().IsEmpty()) {
    return SItemFetchClient::kNoData;
  }
  return sink.succeeded() ? SItemFetchClient::kItemUnpacked : SItemFetchClient::kUnpackFailed;
}

void SItemFetcher::LogFetch(const Fetch& fetch, SItemFetchClient::Outcome outcome) const {
  if (!RunLogIsOpen()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - fetch.began)
                      .count();
  const SString url = SUrl(m_serverUrl).TextWithoutCredentials() + "#" + m_archiveId;
  const SString msText = SString::FromUInt(static_cast<uint32_t>(ms));
  if (outcome == SItemFetchClient::kItemUnpacked) {
    const int64_t bytes = fetch.listener ? fetch.listener->bytes() : 0;
    RunLog(SString::Substitute(SString(kStrLogFetched), url, fetch.pathKey,
                               SString::FromUInt(static_cast<uint32_t>(bytes)), msText));
  } else {
    RunLog(SString::Substitute(SString(kStrLogFetchFailed), url, fetch.pathKey, msText));
  }
}

bool SItemFetcher::WaitForOthers(SItemFetchClient* client) {
  for (size_t i = 1; i < m_inFlight.size(); ++i) {
    if (!WaitFor(m_inFlight[i].get(), client, nullptr)) {
      const size_t index = m_inFlight.front()->index;
      AbortAll();
      client->ItemDone(index, SItemFetchClient::kItemCancelled);
      return false;
    }
  }
  return true;
}

bool SItemFetcher::Pause(int ms, SItemFetchClient* client) {
  SEventQueue& queue = SEventQueue::Get();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    queue.Drain();
    client->Idle();
    if (client->IsCancelled()) return false;
    queue.WaitForEvents(kWaitSliceMs * 10);
  }
  return true;
}

void SItemFetcher::AbortAll() {
  for (auto& fetch : m_inFlight) {
    if (fetch->started) fetch->request.Abort();
  }
  SEventQueue& queue = SEventQueue::Get();
  for (auto& fetch : m_inFlight) {
    while (!fetch->Ended()) {
      queue.Drain();
      if (fetch->Ended()) break;
      queue.WaitForEvents(kWaitSliceMs);
    }
    if (fetch->started) fetch->request.http().Join();
    if (fetch->sink && !fetch->sink->finished()) fetch->sink->Finish(false);
    m_idle.push_back(std::move(fetch));
  }
  m_inFlight.clear();
}

bool SItemFetcher::Run(const std::vector<SString>& pathKeys, SItemFetchClient* client) {
  m_next = 0;
  m_topUpFailed = false;
  for (;;) {
    if (m_topUpFailed || !TopUp(pathKeys, client)) {
      // An item could not be prepared; the client has said why. The items
      // before it are still reported in order.
      m_topUpFailed = true;
    }
    if (m_inFlight.empty()) return !m_topUpFailed;

    Fetch* front = m_inFlight.front().get();
    if (!WaitFor(front, client, m_topUpFailed ? nullptr : &pathKeys)) {
      AbortAll();
      client->ItemDone(front->index, SItemFetchClient::kItemCancelled);
      return false;
    }
    const bool refusedByServer = front->started && front->request.resultCode() != 0 &&
                                 front->request.resultCode() != SPackageRequest::kResultNoReply &&
                                 front->request.resultCode() != SPackageRequest::kResultPending;
    if (refusedByServer && !front->retried && !front->sink->cancelled()) {
      // Ask once more, and from now on one request at a time.
      m_serial = true;
      m_limit = 1;
      const size_t index = front->index;
      const SString key = front->pathKey;
      // Let the others end first, so that the retry runs alone.
      if (!WaitForOthers(client)) return false;
      if (!StartFetch(front, index, key, client)) {
        AbortAll();
        return false;
      }
      front->retried = true;
      continue;
    }
    const SItemFetchClient::Outcome outcome = OutcomeOf(*front);
    LogFetch(*front, outcome);
    if (outcome == SItemFetchClient::kNoData && front->attempts < m_retryDelaysMs.size()) {
      // Once the others have ended, wait and ask again, alone.
      const size_t index = front->index;
      const SString key = front->pathKey;
      if (!WaitForOthers(client)) return false;
      if (!Pause(m_retryDelaysMs[front->attempts], client)) {
        AbortAll();
        client->ItemDone(index, SItemFetchClient::kItemCancelled);
        return false;
      }
      ++front->attempts;
      if (!StartFetch(front, index, key, client)) {
        AbortAll();
        return false;
      }
      continue;
    }
    std::unique_ptr<Fetch> done = std::move(m_inFlight.front());
    m_inFlight.erase(m_inFlight.begin());
    const size_t index = done->index;
    done->sink.reset();
    done->listener.reset();
    m_idle.push_back(std::move(done));
    if (!client->ItemDone(index, outcome)) {
      AbortAll();
      return false;
    }
  }
}
