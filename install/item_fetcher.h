// SItemFetcher: fetches the records of queued items from the package server,
// several at once.
//
// Several item requests run at the same time, each on its own worker thread
// and each streaming its reply into the item's own chain (a temporary
// file), so memory stays bounded whatever the sizes. How many is a window
// that adapts to the server: it starts at kStartFetchesInFlight, grows by
// one every kGrowAfterReplies replies that came back well, up to
// kMaxFetchesInFlight, and is halved when a reply fails or comes back much
// slower than the fastest one seen (the server is queueing the requests:
// more at once would only wait longer there). Results
// are handed back strictly in queue order: the caller sees the first
// failure in that order, as with one fetch at a time. Each request carries
// the chain token of the last reply received when it is sent.
//
// A server that refuses a request (a result line with a code other than 0,
// or an HTTP 503: it has more connections open than it takes)
// may be one that takes requests only one after another: the item is asked
// for again, and the rest of the run goes on one fetch at a time.
//
// The main thread waits by delivering posted events, so the workers'
// listener calls run; on each turn of the wait the client may handle input
// (Idle) and its cancel flag is polled.
#ifndef ORVA_INSTALL_ITEM_FETCHER_H_
#define ORVA_INSTALL_ITEM_FETCHER_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/sstring.h"
#include "install/item_sink.h"

class SItemCache;
class SNetSession;

// The most item fetches kept running at once. Against a distant server
// (25 ms a reply) sixteen requests on their way hide the round trip for
// small items; the package server takes 128 connections at once from one
// address and 4096 in all by default, far above it, and one with fewer
// answering threads (4 by default) holds the rest in its queue, which the
// window notices as slower replies. The pending results (kMaxPending) and
// worker threads stay bounded by it.
constexpr size_t kMaxFetchesInFlight = 16;
// The window a run starts with, before any reply told how the server
// copes.
constexpr size_t kStartFetchesInFlight = 4;

class SItemFetchClient {
 public:
  enum Outcome {
    kItemUnpacked,   // the record arrived whole and unpacked
    kNoData,         // the server or the connection did not deliver it
    kUnpackFailed,   // it arrived and the chain refused it
    kItemCancelled,  // the user cancelled
  };

  virtual ~SItemFetchClient() = default;
  // The chain for item `index`; null when it cannot be made (the client has
  // recorded why), which ends the run.
  virtual std::unique_ptr<SItemSink> PrepareItem(size_t index) = 0;
  // Item `index` ended, in queue order; false ends the run.
  virtual bool ItemDone(size_t index, Outcome outcome) = 0;
  // Why the item about to be reported as not delivered failed, when the
  // fetcher knows better than "no data" (a repository that lacks a file,
  // naming its URL; all mirrors failed). Called just before ItemDone.
  virtual void ExplainFailure(const SString& why) { (void)why; }
  // Polled while waiting.
  virtual bool IsCancelled() = 0;
  // Called on each turn of a wait, before the cancel flag is polled: the
  // client lets its screen handle input, so that a Cancel is answered while
  // a slow reply is still on its way.
  virtual void Idle() {}
};

class SItemFetcher {
 public:
  // The requests run in `session` (not owned; it outlives the fetcher).
  // `serverUrl` names one repository, whose archive is `archiveId`, or
  // several one blank apart, each "URL#ARCHIVE" (mirrors, asked in order:
  // the next one takes over from one that cannot be reached, fails on its
  // side, or sends an item whose bytes are not the ones its name promises;
  // see net/repository_fetch.h). A URL ending in "/" is a static repository
  // (install/static_index.h): its index is fetched first, and each item is
  // checked against its name before its chain is finished well.
  //
  // A large static item that stopped part-way (the connection dropped, a
  // stall, a cancel, the process killed) is continued with a range request
  // from the bytes kept in the item cache's partial file (UseCache), and
  // the whole item is still checked against its name.
  SItemFetcher(SNetSession& session, const SString& serverUrl, const SString& archiveId);
  ~SItemFetcher();
  SItemFetcher(const SItemFetcher&) = delete;
  SItemFetcher& operator=(const SItemFetcher&) = delete;

  // Keeps the bytes of large static items in `cache`'s partial files as
  // they arrive and continues from them (not owned; may be null).
  void UseCache(SItemCache* cache) { m_cache = cache; }

  // At most this many fetches at once (1 ... kMaxFetchesInFlight); the
  // window starts at the smaller of this and kStartFetchesInFlight.
  void SetMaxInFlight(size_t count);

  // Fetches the items `pathKeys` in order; true when every ItemDone answered
  // true. On a stop, running fetches are aborted and waited for.
  bool Run(const std::vector<SString>& pathKeys, SItemFetchClient* client);

  // An item whose data did not arrive (the connection failed or the server
  // fell silent) is asked for again after each of these waits, in order;
  // none by default (an interactive run has the user to ask). The waits
  // watch the client's cancel flag.
  void SetRetryDelays(std::vector<int> delaysMs) { m_retryDelaysMs = std::move(delaysMs); }

  // Whether a refusal made this run go on one fetch at a time.
  bool fellBackToSerial() const { return m_serial; }
  // The most fetches that were running at once during Run.
  size_t peakInFlight() const { return m_peak; }

 private:
  struct Fetch;
  struct Source;

  // The first repository from `from` on that has not failed in this run
  // (`from` itself when all have).
  size_t NextSource(size_t from) const;
  // Fetches a static repository's index once; false with m_sourceError.
  bool LoadIndex(Source* source);
  // Notes the current repository failed (`why`), logs it and moves to the
  // next one that can serve; false when none is left.
  bool SwitchSource(const SString& why);

  bool StartFetch(Fetch* fetch, size_t index, const SString& pathKey, SItemFetchClient* client);
  // Starts fetches while fewer than the limit run and fewer than
  // kMaxPending wait for their turn; false when an item could not be
  // prepared.
  bool TopUp(const std::vector<SString>& pathKeys, SItemFetchClient* client);
  size_t Running() const;
  // Delivers events until `fetch` ends or the client cancels (false); with
  // `keys`, fetches that end meanwhile are replaced by the next ones.
  bool WaitFor(Fetch* fetch, SItemFetchClient* client, const std::vector<SString>* keys);
  // Stamps the end of the fetches that ended since the last look, so that
  // their round trip does not include their wait for their turn.
  void NoteEnded();
  // Widens or narrows the window after the oldest fetch ended with
  // `outcome`.
  void Adapt(const Fetch& fetch, SItemFetchClient::Outcome outcome);
  // Halves the window (not below 1), once for the fetches on their way.
  void Shrink();
  // One line of the run log for a fetch that ended.
  void LogFetch(const Fetch& fetch, SItemFetchClient::Outcome outcome) const;
  void AbortAll();
  static SItemFetchClient::Outcome OutcomeOf(const Fetch& fetch);
  // Waits until every fetch behind the oldest has ended; on a cancel, stops
  // them all, reports the oldest item cancelled and answers false.
  bool WaitForOthers(SItemFetchClient* client);
  // Delivers events for `ms` milliseconds; false when the client cancels.
  static bool Pause(int ms, SItemFetchClient* client);

  SNetSession& m_session;
  SItemCache* m_cache = nullptr;
  std::vector<Source> m_sources;
  size_t m_current = 0;  // the repository new fetches go to
  SString m_sourceError;
  bool m_sourceMirrorMayHelp = false;
  SString m_serverUrl;
  SString m_archiveId;
  size_t m_limit = kMaxFetchesInFlight;    // the window's ceiling
  size_t m_window = kStartFetchesInFlight;  // fetches that may run at once
  size_t m_goodReplies = 0;                 // since the window last grew
  // Replies of items before this one were asked while the window was
  // wider: they neither widen nor narrow it again.
  size_t m_calmUntil = 0;
  int64_t m_fastestUs = -1;  // the fastest round trip of a good reply
  // Fetches that ended ahead of the oldest wait with their temporary file
  // for their turn; at most this many are kept, so a slow item cannot make
  // the queue grow without bound.
  static constexpr size_t kMaxPending = 4 * kMaxFetchesInFlight;

  size_t m_next = 0;  // the next item to start
  bool m_topUpFailed = false;
  bool m_serial = false;
  size_t m_peak = 0;
  std::vector<int> m_retryDelaysMs;
  std::vector<std::unique_ptr<Fetch>> m_inFlight;  // queue order, oldest first
  std::vector<std::unique_ptr<Fetch>> m_idle;      // requests ready for reuse
};

#endif  // ORVA_INSTALL_ITEM_FETCHER_H_
