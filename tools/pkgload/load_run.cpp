/*
 * Runs the load. RunLoad starts one thread per client, and each thread runs RunClient over the
 * shared read-only plan, writing only its own SClientTally. Once every thread has joined, RunLoad
 * merges the tallies into one report whose latencies are sorted. Failed fetches are recorded in
 * the shared SFaultTable under its mutex. Each fetch feeds the reply through a fresh SFileUnpacker
 * into a null sink. In static mode an SNamedItemSink sits in front of the unpacker and also checks
 * that the bytes hash to the item's name.
 */
#include "tools/pkgload/load_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/byte_sink.h"
#include "install/file_unpacker.h"
#include "install/signature.h"
#include "install/static_index.h"
#include "net/package_frame.h"

namespace pkgload {
namespace {

using Clock = std::chrono::steady_clock;

// What one client gathers; merged once every client has ended.
struct SClientTally {
  uint64_t errors = 0;
  uint64_t bodyBytes = 0;
  std::vector<double> latenciesMs;
};

// Fault texts shared by the clients; only failed requests take the lock.
class SFaultTable {
 public:
  // Repeats of a known text only raise its count. Once kMaxFaultTexts distinct texts are held, new
  // texts are dropped, but repeats of texts already held still count.
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& fault : m_faults) {
      if (fault.first == text) {
        ++fault.second;
        return;
      }
    }
    if (m_faults.size() < kMaxFaultTexts) m_faults.emplace_back(std::move(text), 1);
  }
  // Meant to be called once, after every client has joined: it moves the collected texts out of
  // the table.
  std::vector<std::pair<std::string, uint64_t>> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_faults);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, uint64_t>> m_faults;
};

// Hashes every byte on its way to the record's unpacker: a static item must
// hash to its name, as the installer checks it.
class SNamedItemSink : public SByteSink {
 public:
  SNamedItemSink(SByteSink* next, const std::string& name) : m_next(next), m_name(name) {
    // If Init fails, m_ok stays false, and Finish then reports the item as not matching its name.
    m_ok = m_hash.Init();
  }
  bool Write(const void* bytes, size_t count) override {
    m_ok = m_ok && m_hash.Update(bytes, count);
    // Bytes still pass on after a hash failure; that failure only shows in Finish.
    return m_next->Write(bytes, count);
  }
  bool Finish(bool ok) override {
    uint8_t digest[kSha256Size];
    const bool named = m_ok && m_hash.Final(digest) &&
                       std::string(HexText(digest, kSha256Size).c_str()) == m_name;
    // A name mismatch finishes the unpacker as failed, and the result is false whenever the name
    // does not match, even if the unpacker accepted the data.
    return m_next->Finish(ok && named) && named;
  }

 private:
  SByteSink* m_next;
  std::string m_name;
  SSha256 m_hash;
  bool m_ok = false;
};

void RunClient(const SLoadPlan& plan, int client, SFaultTable* faults, SClientTally* tally) {
  tally->latenciesMs.reserve(static_cast<size_t>(plan.fetchesPerClient));
  const size_t count = plan.items.size();
  for (int fetch = 0; fetch < plan.fetchesPerClient; ++fetch) {
    // Each client starts at its own offset into the items. With 3 items, client 1 fetches items 1,
    // 2, 0, 1 and so on.
    const SLoadItem& item = plan.items[(static_cast<size_t>(client) + fetch) % count];
    const Clock::time_point start = Clock::now();
    // The record is checked as the installer checks it, the data only
    // counted, never kept.
    SFileUnpacker unpacker(std::make_unique<SNullSink>(), item.record);
    SExchangeResult result;
    bool ok = false;
    if (plan.isStatic) {
      SNamedItemSink named(&unpacker, item.staticName);
      ok = GetFile(plan.server, plan.server.path + StaticItemPath(item.staticName), &named,
                   plan.timeoutMs, &result);
    } else {
      ok = PostPackageCommand(plan.server, plan.token, BuildFetchItemPayload(item.archive, item.key),
                              &unpacker, plan.timeoutMs, &result);
    }
    // The latency covers the whole fetch, including connect, transfer and verification.
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    tally->latenciesMs.push_back(elapsed.count());
    tally->bodyBytes += result.bodyBytes;
    if (!ok) {
      ++tally->errors;
      // Identical texts from different clients land on one entry in the fault table.
      faults->Add(item.archive + " " + item.key + ": " + result.error);
    }
  }
}

}  // namespace

SLoadReport RunLoad(const SLoadPlan& plan) {
  SLoadReport report;
  // An empty item list would make the modulo in RunClient divide by zero, so nothing runs and a
  // zeroed report comes back.
  if (plan.items.empty() || plan.clients < 1 || plan.fetchesPerClient < 1) return report;
  SFaultTable faults;
  std::vector<SClientTally> tallies(static_cast<size_t>(plan.clients));
  std::vector<std::thread> threads;
  threads.reserve(tallies.size());
  const Clock::time_point start = Clock::now();
  for (int client = 0; client < plan.clients; ++client) {
    // The plan is shared by const reference. Each thread gets a pointer into `tallies`, which is
    // never resized afterwards, so the pointers stay valid.
    threads.emplace_back(RunClient, std::cref(plan), client, &faults, &tallies[client]);
  }
  for (std::thread& thread : threads) thread.join();
  // Wall time runs from just before the first thread starts to after the last one has joined.
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();

  for (SClientTally& tally : tallies) {
    report.errors += tally.errors;
    report.bodyBytes += tally.bodyBytes;
    report.latenciesMs.insert(report.latenciesMs.end(), tally.latenciesMs.begin(),
                              tally.latenciesMs.end());
  }
  // One latency is recorded per fetch, so requests = clients × fetches; for example, 8 × 100 =
  // 800.
  report.requests = report.latenciesMs.size();
  // Sorted ascending, as Percentile requires.
  std::sort(report.latenciesMs.begin(), report.latenciesMs.end());
  report.faults = faults.Take();
  return report;
}

}  // namespace pkgload
