#include "install/item_fetcher.h"

#include <algorithm>
#include <chrono>

#include "framework/event_queue.h"
#include "framework/run_log.h"
#include "install/item_cache.h"
#include "install/signature.h"
#include "install/static_index.h"
#include "net/package_request.h"
#include "net/repository_sources.h"
#include "net/static_request.h"
#include "net/url.h"
#include "string_ids.h"

namespace {

// How long one wait for posted events lasts before the fetches and the
// cancel flag are looked at again: a request that ends posts nothing after
// its last listener call.
constexpr int kWaitSliceMs = 2;

// The window grows by one after this many replies that came back well: from
// the start to the ceiling within a few dozen items.
constexpr size_t kGrowAfterReplies = 2;
// A good reply is slow, and narrows the window, when its round trip took
// this many times the fastest one and this much longer: a server queueing
// the requests shows both, the jitter of a busy machine against a near
// server neither.
constexpr int64_t kSlowFactor = 3;
constexpr int64_t kSlowMarginUs = 50000;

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

// Items longer than this are continued where they stopped, from the bytes
// kept in the item cache (a range request); shorter ones are asked for
// again whole, which costs little more than the request.
constexpr int64_t kResumeMinBytes = int64_t{1} << 20;
constexpr size_t kPartialReadBlock = 16384;

// An item of a static repository: its bytes go to the item's chain as they
// arrive (the chain writes only a temporary file) and are hashed on the
// way; the chain is finished well only when they hash to the item's name and
// have its length. A web server or a CDN is not trusted with the bytes: one
// that sends others fails this repository. When the chain refuses bytes the
// rest is still read (up to the item's length) and hashed, so that a
// tampered item is told from a chain that failed on its own (a full disk).
//
// A large item is also written to its partial file in the item cache as it
// arrives, so that a fetch that stops part-way can be continued. When the
// answer continues a partial (a 206 of the range asked), the partial's
// bytes are fed to the chain and the hash first, exactly as if they had
// just arrived: the whole item is checked, never only the rest. A partial
// whose bytes turn out wrong (the whole does not hash to the name) is
// deleted, and the fetcher asks for the item whole once more.
class SStaticItemListener : public SHttpListener {
 public:
  // `cache` and `partial` may be empty (nothing is kept); `request` is the
  // request that fetches the item.
  SStaticItemListener(SItemSink* sink, const SStaticItem& item, SItemCache* cache,
                      const SString& partial, const SStaticRequest* request)
      : m_sink(sink), m_item(item), m_cache(cache), m_partial(partial), m_request(request) {
    m_hashing = m_hash.Init();
  }
  ~SStaticItemListener() override {
    if (m_writer) m_writer->Close();
  }
  bool DataReceived(const char* bytes, int count) override {
    if (count <= 0) return true;
    if (!m_begun && !Begin()) return false;
    if (!Take(bytes, count)) return false;
    // Keeping is best effort: a partial that cannot be written is dropped.
    if (m_writer && !m_writer->Write(bytes, static_cast<size_t>(count))) m_writer.reset();
    return !m_sink->cancelled();
  }
  void Finished(bool success) override {
    uint8_t digest[kSha256Size];
    const bool whole = m_hashing && m_bytes == m_item.length;
    const bool hashMatches = whole && m_hash.Final(digest) &&
                             std::string(HexText(digest, kSha256Size).c_str()) == m_item.name;
    m_matches = success && hashMatches;
    // What was written stays for the next fetch, unless the item arrived
    // whole (its record is kept, if at all, by the chain) or its bytes are
    // not the item's.
    m_writer.reset();
    if (m_cache != nullptr && !m_partial.IsEmpty() && (m_matches || (whole && !hashMatches))) {
      m_cache->DropPartial(m_partial);
      m_partialSpoiled = whole && !hashMatches && m_resumedAt > 0;
    }
    m_sink->Finish(success && m_matches && !m_sinkRefused);
    m_ended = true;
  }
  bool ended() const { return m_ended; }
  int64_t bytes() const { return m_bytes; }
  // Whether what arrived hashed to the item's name (false until the end).
  bool matches() const { return m_matches; }
  // Whether the item was continued from a partial whose bytes turned out
  // wrong or could not be read back: it is to be fetched whole.
  bool partialSpoiled() const { return m_partialSpoiled; }
  // Whether a range was asked and the server sent the whole item instead.
  bool rangeIgnored() const { return m_rangeIgnored; }

 private:
  // Hashes `count` bytes and passes them to the chain; false past the
  // item's length.
  bool Take(const char* bytes, int64_t count) {
    m_bytes += count;
    // More than the item holds: not the item, and not worth reading on.
    if (m_bytes > m_item.length) return false;
    m_hashing = m_hashing && m_hash.Update(bytes, static_cast<size_t>(count));
    if (!m_sinkRefused && !m_sink->Write(bytes, static_cast<size_t>(count))) m_sinkRefused = true;
    return true;
  }

  // At the first bytes of the answer: a continued item first takes the
  // partial's bytes, then the partial is written on from where the answer
  // starts (anew for a whole answer).
  bool Begin() {
    m_begun = true;
    const int64_t at = m_request->resumedAt();
    if (at > 0) {
      SFileStream stream;
      bool read = m_cache != nullptr && m_cache->OpenPartial(m_partial, &stream);
      char buffer[kPartialReadBlock];
      for (int64_t left = at; read && left > 0;) {
        const int64_t want = std::min<int64_t>(left, static_cast<int64_t>(sizeof buffer));
        const int64_t count = stream.ReadSome(buffer, want);
        read = count > 0 && Take(buffer, count);
        left -= count > 0 ? count : 0;
      }
      stream.Close();
      if (!read) {
        // The partial went or was cut meanwhile: the item is asked whole.
        if (m_cache != nullptr) m_cache->DropPartial(m_partial);
        m_partialSpoiled = true;
        return false;
      }
      m_resumedAt = at;
    }
    m_rangeIgnored = at == 0 && m_request->askedFrom() > 0;
    if (m_cache != nullptr && !m_partial.IsEmpty()) {
      m_writer = m_cache->WritePartial(m_partial, at, m_item.length);
    }
    return !m_sink->cancelled();
  }

  SItemSink* m_sink;
  SStaticItem m_item;
  SItemCache* m_cache;
  SString m_partial;
  const SStaticRequest* m_request;
  std::unique_ptr<SItemCache::PartialWriter> m_writer;
  SSha256 m_hash;
  bool m_hashing = false;
  bool m_sinkRefused = false;
  bool m_matches = false;
  bool m_ended = false;
  bool m_begun = false;
  bool m_partialSpoiled = false;
  bool m_rangeIgnored = false;
  int64_t m_resumedAt = 0;
  int64_t m_bytes = 0;
};

}  // namespace

// One repository of the fetcher's list and, for a static one, its index.
struct SItemFetcher::Source {
  SRepositorySource where;
  bool indexLoaded = false;
  std::map<std::string, SStaticItem, std::less<>> items;  // by path key
};

struct SItemFetcher::Fetch {
  explicit Fetch(SNetSession& session) : request(session), staticRequest(session) {}
  SPackageRequest request;
  SStaticRequest staticRequest;
  std::unique_ptr<SItemSink> sink;
  std::unique_ptr<SFetchListener> listener;
  std::unique_ptr<SStaticItemListener> staticListener;
  size_t source = 0;  // the repository asked
  bool isStatic = false;
  size_t index = 0;
  SString pathKey;
  bool started = false;
  bool retried = false;
  // Asked whole after a range answer that was refused or a partial whose
  // bytes were wrong: never continued again in this run.
  bool wholeAgain = false;
  SString why;  // why the fetch failed, when the fetcher can say
  size_t attempts = 0;  // further tries after the data did not arrive
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point ended;  // when it was seen to end
  bool endNoted = false;

  bool Ended() const {
    if (!started) return true;
    return isStatic ? staticListener && staticListener->ended() : listener && listener->ended();
  }
  void Abort() {
    if (!started) return;
    if (isStatic) {
      staticRequest.Abort();
    } else {
      request.Abort();
    }
  }
  void Join() {
    if (!started) return;
    if (isStatic) {
      staticRequest.Join();
    } else {
      request.http().Join();
    }
  }
  // Whether this repository failed in a way another may not: it could not
  // be reached, failed on its side, or sent bytes other than the item's.
  bool MirrorMayHelp() {
    if (!started) return false;
    if (!isStatic) {
      const int32_t code = request.resultCode();
      return !request.http().IsAborted() &&
             (code == SPackageRequest::kResultNoReply || code >= 500 ||
              request.http().StatusCode() >= 500);
    }
    return staticRequest.MirrorMayHelp() ||
           (staticRequest.failure() == SStaticRequest::kNoFailure && staticListener &&
            !staticListener->matches());
  }
};

SItemFetcher::SItemFetcher(SNetSession& session, const SString& serverUrl,
                           const SString& archiveId)
    : m_session(session), m_archiveId(archiveId) {
  // One repository ("URL", the archive given apart), or several one blank
  // apart, each "URL#ARCHIVE": mirrors, asked in turn.
  for (const SRepositorySource& where : ParseRepositorySources(serverUrl)) {
    Source source;
    source.where = where;
    if (source.where.archive.IsEmpty()) source.where.archive = archiveId;
    m_sources.push_back(std::move(source));
  }
  m_current = NextSource(0);
  m_serverUrl = m_sources.empty() ? serverUrl : m_sources[m_current].where.base;
}

size_t SItemFetcher::NextSource(size_t from) const {
  for (size_t i = from; i < m_sources.size(); ++i) {
    if (!m_session.RepositoryFailed(m_sources[i].where.base)) return i;
  }
  // Every one failed earlier in the run: they are asked again in order.
  return from < m_sources.size() ? from : m_sources.size();
}

bool SItemFetcher::LoadIndex(Source* source) {
  if (!source->where.isStatic || source->indexLoaded) return true;
  SStaticRequest request(m_session);
  std::string text;
  const SString url = StaticFileUrl(source->where.base, "archives/" + source->where.archive + ".idx");
  SStaticIndex index;
  if (!request.GetToString(url, SString(kStrGettingData), &text, kMaxStaticIndexSize) ||
      !ParseStaticIndex(text, &index) ||
      index.archive != std::string(source->where.archive.c_str())) {
    m_sourceError = request.failure() != SStaticRequest::kNoFailure
                        ? request.ErrorText()
                        : SString::Substitute(SString(kStrStaticFileCut),
                                              SUrl(url).TextWithoutCredentials());
    m_sourceMirrorMayHelp = request.failure() == SStaticRequest::kNoFailure || request.MirrorMayHelp();
    return false;
  }
  for (SStaticItem& item : index.items) {
    std::string key = item.pathKey;
    source->items.emplace(std::move(key), std::move(item));
  }
  source->indexLoaded = true;
  return true;
}

bool SItemFetcher::SwitchSource(const SString& why) {
  const size_t failed = m_current;
  if (failed >= m_sources.size()) return false;
  m_session.NoteRepositoryFailed(m_sources[failed].where.base);
  RunLogError(SString::Substitute(SString(kStrLogRepositoryFailed),
                                  RepositoryUrlForLog(m_sources[failed].where.base), why));
  for (size_t i = failed + 1; i < m_sources.size(); ++i) {
    if (m_session.RepositoryFailed(m_sources[i].where.base)) continue;
    m_current = i;
    m_serverUrl = m_sources[i].where.base;
    if (LoadIndex(&m_sources[i])) return true;
    m_session.NoteRepositoryFailed(m_sources[i].where.base);
    RunLogError(SString::Substitute(SString(kStrLogRepositoryFailed),
                                    RepositoryUrlForLog(m_sources[i].where.base),
                                    m_sourceError));
  }
  return false;
}

SItemFetcher::~SItemFetcher() { AbortAll(); }

void SItemFetcher::SetMaxInFlight(size_t count) {
  if (count < 1) count = 1;
  if (count > kMaxFetchesInFlight) count = kMaxFetchesInFlight;
  m_limit = count;
  m_window = std::min(kStartFetchesInFlight, count);
}

void SItemFetcher::NoteEnded() {
  for (auto& fetch : m_inFlight) {
    if (fetch->endNoted || !fetch->Ended()) continue;
    fetch->endNoted = true;
    fetch->ended = std::chrono::steady_clock::now();
  }
}

void SItemFetcher::Shrink() {
  if (m_window > 1) m_window /= 2;
  m_goodReplies = 0;
  m_calmUntil = m_next;
}

void SItemFetcher::Adapt(const Fetch& fetch, SItemFetchClient::Outcome outcome) {
  // Only a reply tells about the server: a chain that refused its bytes or
  // a cancel does not.
  if (outcome != SItemFetchClient::kItemUnpacked && outcome != SItemFetchClient::kNoData) return;
  if (fetch.index < m_calmUntil) return;
  if (outcome == SItemFetchClient::kNoData) {
    Shrink();
    return;
  }
  const int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(fetch.ended - fetch.began).count();
  if (m_fastestUs < 0 || us < m_fastestUs) m_fastestUs = us;
  if (us > kSlowFactor * m_fastestUs && us - m_fastestUs > kSlowMarginUs) {
    Shrink();
    return;
  }
  if (++m_goodReplies < kGrowAfterReplies) return;
  m_goodReplies = 0;
  if (m_window < m_limit) ++m_window;
}

bool SItemFetcher::StartFetch(Fetch* fetch, size_t index, const SString& pathKey,
                              SItemFetchClient* client) {
  fetch->index = index;
  fetch->pathKey = pathKey;
  fetch->started = false;
  fetch->listener.reset();
  fetch->sink = client->PrepareItem(index);
  if (!fetch->sink) return false;
  fetch->listener.reset();
  fetch->staticListener.reset();
  fetch->began = std::chrono::steady_clock::now();
  fetch->endNoted = false;
  fetch->source = m_current;
  const Source* source = m_current < m_sources.size() ? &m_sources[m_current] : nullptr;
  fetch->isStatic = source != nullptr && source->where.isStatic;
  if (fetch->isStatic) {
    const std::string key(pathKey.c_str(), static_cast<size_t>(pathKey.GetLength()));
    const auto found = source->items.find(key);
    // A file its index does not name: the repository cannot serve it.
    fetch->started = false;
    if (found != source->items.end()) {
      // The list states the record's size; an index that names a longer
      // item is not read beyond it (it cannot be the record, and a hostile
      // index could name any length).
      SStaticItem item = found->second;
      const int64_t stated = fetch->sink->totalBytes();
      if (stated >= 0 && item.length > stated) item.length = stated;
      // A large item that stopped part-way earlier is continued from the
      // bytes its partial holds.
      SString partial;
      int64_t from = 0;
      if (m_cache != nullptr && m_cache->IsOpen() && item.length > kResumeMinBytes &&
          item.length == found->second.length) {
        partial = SItemCache::PartialNameOf(item.name);
        if (!partial.IsEmpty() && !fetch->wholeAgain) from = m_cache->PartialBytes(partial);
        if (from >= item.length) {
          m_cache->DropPartial(partial);
          from = 0;
        }
      }
      fetch->staticListener = std::make_unique<SStaticItemListener>(
          fetch->sink.get(), item, m_cache, partial, &fetch->staticRequest);
      fetch->started = fetch->staticRequest.Fetch(
          StaticFileUrl(source->where.base, StaticItemPath(found->second.name).c_str()),
          fetch->staticListener.get(), from);
      if (fetch->started && from > 0) {
        RunLog(SString::Substitute(SString(kStrLogFetchContinued), pathKey,
                                   SString(std::to_string(from).c_str()),
                                   SString(std::to_string(item.length).c_str())));
      }
    }
  } else {
    fetch->listener = std::make_unique<SFetchListener>(fetch->sink.get());
    fetch->request.SetServerUrl(source != nullptr ? source->where.base : m_serverUrl);
    fetch->request.SetProductCode(source != nullptr ? source->where.archive : m_archiveId);
    fetch->started = fetch->request.FetchItem(pathKey, fetch->listener.get());
  }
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
  while (m_next < pathKeys.size() && m_inFlight.size() < kMaxPending && Running() < m_window) {
    std::unique_ptr<Fetch> fetch;
    if (!m_idle.empty()) {
      fetch = std::move(m_idle.back());
      m_idle.pop_back();
    } else {
      fetch = std::make_unique<Fetch>(m_session);
    }
    fetch->retried = false;
    fetch->wholeAgain = false;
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
    NoteEnded();
    // A Cancel confirmed during this turn wins over a reply that arrived
    // meanwhile.
    client->Idle();
    if (client->IsCancelled()) return false;
    if (fetch->Ended()) break;
    if (keys != nullptr && !m_topUpFailed && !TopUp(*keys, client)) m_topUpFailed = true;
    queue.WaitForEvents(kWaitSliceMs);
  }
  // The worker may still be leaving its thread; the request is reused.
  fetch->Join();
  return true;
}

SItemFetchClient::Outcome SItemFetcher::OutcomeOf(const Fetch& fetch) {
  const SItemSink& sink = *fetch.sink;
  if (sink.cancelled()) return SItemFetchClient::kItemCancelled;
  if (fetch.isStatic) {
    if (fetch.started && fetch.staticRequest.failure() == SStaticRequest::kNoFailure &&
        sink.succeeded()) {
      return SItemFetchClient::kItemUnpacked;
    }
    return sink.refused() ? SItemFetchClient::kUnpackFailed : SItemFetchClient::kNoData;
  }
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
  const SString url = RepositoryUrlForLog(m_serverUrl) + "#" + m_archiveId;
  const SString msText = SString::FromUInt(static_cast<uint32_t>(ms));
  if (outcome == SItemFetchClient::kItemUnpacked) {
    const int64_t bytes = fetch.listener         ? fetch.listener->bytes()
                          : fetch.staticListener ? fetch.staticListener->bytes()
                                                 : 0;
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
  for (auto& fetch : m_inFlight) fetch->Abort();
  SEventQueue& queue = SEventQueue::Get();
  for (auto& fetch : m_inFlight) {
    while (!fetch->Ended()) {
      queue.Drain();
      if (fetch->Ended()) break;
      queue.WaitForEvents(kWaitSliceMs);
    }
    fetch->Join();
    if (fetch->sink && !fetch->sink->finished()) fetch->sink->Finish(false);
    m_idle.push_back(std::move(fetch));
  }
  m_inFlight.clear();
}

bool SItemFetcher::Run(const std::vector<SString>& pathKeys, SItemFetchClient* client) {
  m_next = 0;
  m_topUpFailed = false;
  // A static repository's index first: it names the item of each file. One
  // that cannot be had moves on to the next mirror.
  // With no mirror left, an index that did not arrive is asked for again
  // after the retry waits, as an item is.
  size_t attempt = 0;
  while (m_current < m_sources.size() && !LoadIndex(&m_sources[m_current]) &&
         !(m_sourceMirrorMayHelp && m_sources.size() > 1 && SwitchSource(m_sourceError))) {
    RunLogError(m_sourceError);
    if (m_sourceMirrorMayHelp && attempt < m_retryDelaysMs.size()) {
      if (Pause(m_retryDelaysMs[attempt++], client)) continue;
      if (!pathKeys.empty()) client->ItemDone(0, SItemFetchClient::kItemCancelled);
      return false;
    }
    if (!pathKeys.empty()) {
      client->ExplainFailure(m_sourceError);
      client->ItemDone(0, SItemFetchClient::kNoData);
    }
    return false;
  }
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
    // A refusal: a result line other than 0, or an HTTP 503 (the server
    // has more connections open than it takes).
    const bool busy = front->started && !front->isStatic && !front->sink->cancelled() &&
                      front->request.http().StatusCode() == 503;
    const bool refusedByServer =
        busy || (front->started && front->request.resultCode() != 0 &&
                 front->request.resultCode() != SPackageRequest::kResultNoReply &&
                 front->request.resultCode() != SPackageRequest::kResultPending);
    if (refusedByServer && !front->retried && !front->sink->cancelled()) {
      // Ask once more, and from now on one request at a time.
      m_serial = true;
      m_limit = 1;
      m_window = 1;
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
    if (front->isStatic && front->staticListener && front->staticListener->rangeIgnored()) {
      RunLog(SString::Substitute(SString(kStrLogRangeIgnored), front->pathKey));
    }
    // A continued item whose range answer was refused, or whose partial's
    // bytes were wrong, is asked for once more, whole.
    if (front->isStatic && front->started && !front->wholeAgain && !front->sink->cancelled() &&
        front->staticListener &&
        (front->staticRequest.failure() == SStaticRequest::kBadRange ||
         front->staticListener->partialSpoiled())) {
      RunLog(SString::Substitute(SString(kStrLogFetchWholeAgain), front->pathKey,
                                 front->staticRequest.failure() == SStaticRequest::kBadRange
                                     ? front->staticRequest.ErrorText()
                                     : SString(kStrLogPartialSpoiled)));
      const size_t index = front->index;
      const SString key = front->pathKey;
      front->wholeAgain = true;
      if (!StartFetch(front, index, key, client)) {
        AbortAll();
        return false;
      }
      continue;
    }
    const SItemFetchClient::Outcome outcome = OutcomeOf(*front);
    LogFetch(*front, outcome);
    if (outcome != SItemFetchClient::kItemUnpacked && outcome != SItemFetchClient::kItemCancelled &&
        (front->isStatic || m_sources.size() > 1)) {
      SString why;
      if (!front->isStatic) {
        why = front->request.ErrorText();
      } else if (front->staticRequest.failure() != SStaticRequest::kNoFailure) {
        why = front->staticRequest.ErrorText();
      } else if (front->staticListener && !front->staticListener->matches()) {
        why = SString::Substitute(SString(kStrStaticItemDiffers), front->pathKey);
      }
      // Fetched from a repository that failed meanwhile: asked again from
      // the one now in use. Else a failure another may not have (or bytes
      // that are not the item's) moves on to the next mirror.
      const bool mayHelp = front->MirrorMayHelp();
      const bool moved = m_sources.size() > 1 && (front->source != m_current ||
                                                  (mayHelp && SwitchSource(why)));
      if (moved && m_current < m_sources.size()) {
        const size_t index = front->index;
        const SString key = front->pathKey;
        if (!WaitForOthers(client)) return false;
        if (!StartFetch(front, index, key, client)) {
          AbortAll();
          return false;
        }
        continue;
      }
      if (!why.IsEmpty()) RunLogError(why);
      // Every mirror failed: the message says so.
      if (!why.IsEmpty() && m_sources.size() > 1 && mayHelp) {
        why = SString::Substitute(SString(kStrAllRepositoriesFailed),
                                  SString::FromUInt(static_cast<uint32_t>(m_sources.size())), why);
      }
      front->why = why;
    } else {
      front->why.Empty();
    }
    // A static repository that answered that it has no such file will not
    // have it when asked again.
    const bool missing = front->isStatic && front->started &&
                         front->staticRequest.failure() == SStaticRequest::kNotFound;
    if (outcome == SItemFetchClient::kNoData && !missing &&
        front->attempts < m_retryDelaysMs.size()) {
      // Once the others have ended, wait and ask again, alone; fewer at
      // once from now on.
      Adapt(*front, outcome);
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
    if (!front->endNoted) {
      front->endNoted = true;
      front->ended = std::chrono::steady_clock::now();
    }
    Adapt(*front, outcome);
    std::unique_ptr<Fetch> done = std::move(m_inFlight.front());
    m_inFlight.erase(m_inFlight.begin());
    const size_t index = done->index;
    if (outcome == SItemFetchClient::kNoData && !done->why.IsEmpty()) {
      client->ExplainFailure(done->why);
    }
    done->sink.reset();
    done->listener.reset();
    done->staticListener.reset();
    m_idle.push_back(std::move(done));
    if (!client->ItemDone(index, outcome)) {
      AbortAll();
      return false;
    }
  }
}
