// Summaries of request latencies.
#ifndef ORVA_TOOLS_PKGLOAD_LATENCY_STATS_H_
#define ORVA_TOOLS_PKGLOAD_LATENCY_STATS_H_

#include <vector>

namespace pkgload {

// The nearest-rank percentile of `sorted` (ascending): the smallest value
// that at least `percent` per cent of the values do not exceed. 0 for no
// values. The median is Percentile(sorted, 50).
double Percentile(const std::vector<double>& sorted, double percent);

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_LATENCY_STATS_H_
