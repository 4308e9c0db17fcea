// The load: C clients, each on its own thread, each fetching N item records
// one after another, every fetch on a new connection, every record verified
// in full as it arrives (result line, reply frame, record checksums).
#ifndef ORVA_TOOLS_PKGLOAD_LOAD_RUN_H_
#define ORVA_TOOLS_PKGLOAD_LOAD_RUN_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/pkgload/package_exchange.h"
#include "tools/pkgload/product_items.h"

namespace pkgload {

struct SLoadPlan {
  SServerAddress server;
  std::vector<SLoadItem> items;  // at least one
  int clients = 1;
  int fetchesPerClient = 1;
  uint32_t token = 0;
  int timeoutMs = 30000;
  // A static repository: items are GET from server.path + "items/HH/NAME".
  bool isStatic = false;
};

struct SLoadReport {
  uint64_t requests = 0;
  uint64_t errors = 0;
  uint64_t bodyBytes = 0;      // reply bodies of every request
  double seconds = 0;          // from the first client's start to the last one's end
  std::vector<double> latenciesMs;  // one per request, ascending
  // Distinct fault texts ("ARCHIVE KEY: reason") with their counts, in the
  // order they first happened; at most kMaxFaultTexts of them.
  std::vector<std::pair<std::string, uint64_t>> faults;
};

constexpr size_t kMaxFaultTexts = 20;

// Runs the plan. Client c fetches the items in turn starting at item
// c (modulo the count), so that the clients do not ask for the same record
// at the same moment.
SLoadReport RunLoad(const SLoadPlan& plan);

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_LOAD_RUN_H_
