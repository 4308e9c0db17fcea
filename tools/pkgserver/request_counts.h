// How many requests the server has answered since it started, by command
// and result, for the status page and /metrics.
//
// A request that reached the package server counts under its command
// number ("1", "2", ...; "other" for every command number the server does
// not know, so that clients cannot add series; "none" when its frame could
// not be read) and its result code (0, 400, 404, ...). A request refused at the HTTP level counts
// under "http" and the HTTP status.
//
// Every request counts once, from every answering thread at once: the
// counts are atomics in a fixed table of command kinds and result codes
// (what the server answers is always below 600), so that counting takes
// no lock; a code outside the table would still be counted, under a lock.
#ifndef ORVA_TOOLS_PKGSERVER_REQUEST_COUNTS_H_
#define ORVA_TOOLS_PKGSERVER_REQUEST_COUNTS_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace pkgserver {

class SRequestCounts {
 public:
  using Key = std::pair<std::string, int>;  // command, result
  // Command numbers in numeric order, then "other", "none" and "http";
  // results in numeric order.
  struct KeyOrder {
    bool operator()(const Key& a, const Key& b) const;
  };
  using Counts = std::map<Key, uint64_t, KeyOrder>;

  // A package request: `command` -1 for one whose frame was unreadable.
  void CountRequest(int64_t command, int result);
  // A request refused with an HTTP status.
  void CountHttpFault(int status);

  // A copy, in command and result order.
  Counts Snapshot() const;
  // What the page shows as the command's name ("1 (product list)").
  static std::string CommandName(const std::string& command);

 private:
  // The command kinds, in the order of the table's rows.
  static constexpr const char* kCommands[] = {"1", "2", "3", "4", "5", "20", "21", "other",
                                              "none", "http"};
  static constexpr size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);
  static constexpr int kResultLimit = 600;

  void Add(size_t command, int result);

  std::array<std::array<std::atomic<uint64_t>, kResultLimit>, kCommandCount> m_table{};
  mutable std::mutex m_mutex;
  Counts m_others;  // results outside the table
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_REQUEST_COUNTS_H_
