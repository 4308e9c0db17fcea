// How many requests the server has answered since it started, by command
// and result, for the status page and /metrics.
//
// A request that reached the package server counts under its command
// number ("1", "2", ...; "other" for every command number the server does
// not know, so that clients cannot add series; "none" when its frame could
// not be read) and its result code (0, 400, 404, ...). A request refused at the HTTP level counts
// under "http" and the HTTP status.
#ifndef ORVA_TOOLS_PKGSERVER_REQUEST_COUNTS_H_
#define ORVA_TOOLS_PKGSERVER_REQUEST_COUNTS_H_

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
  void Add(const std::string& command, int result);

  mutable std::mutex m_mutex;
  Counts m_counts;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_REQUEST_COUNTS_H_
