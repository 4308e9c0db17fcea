/*
 * Picks the nearest-rank percentile from latencies already sorted in ascending order.
 */
#include "tools/pkgload/latency_stats.h"

#include <cmath>

namespace pkgload {

double Percentile(const std::vector<double>& sorted, double percent) {
  if (sorted.empty()) return 0;
  // For example, 10 values at 99 per cent give rank ceil(9.9) = 10 and index 9, while 0 per cent
  // gives rank 0, which is clamped to index 0.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
  size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  if (index >= sorted.size()) index = sorted.size() - 1;
  return sorted[index];
}

}  // namespace pkgload
