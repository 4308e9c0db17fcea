// What the server says about itself over plain GET requests: the status
// page at "/" (HTML that needs no script: each product with its version and
// archives, each archive's size, file count and whether a signed manifest
// lies beside it, and the request counts since start) and "/metrics" (the
// same counts in the Prometheus text format).
#ifndef ORVA_TOOLS_PKGSERVER_STATUS_PAGE_H_
#define ORVA_TOOLS_PKGSERVER_STATUS_PAGE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tools/pkgserver/repository.h"
#include "tools/pkgserver/request_counts.h"

namespace pkgserver {

constexpr char kStatusPath[] = "/";
constexpr char kMetricsPath[] = "/metrics";

struct SServerStatus {
  std::shared_ptr<const SRepository> holder;  // keeps `repository` alive
  const SRepository* repository = nullptr;
  SRequestCounts::Counts counts;
  int64_t startTime = 0;  // seconds since 1970, UTC
  uint64_t loads = 0;     // repository loads since start
};

std::string StatusPageHtml(const SServerStatus& status);
std::string MetricsText(const SServerStatus& status);

// `text` with &, <, >, " and ' written as entities, and control bytes as
// U+FFFD, so repository texts cannot add markup to the page.
std::string HtmlEscape(std::string_view text);

// Whether the signed manifest STEM.sig lies beside the archive.
bool HasSignature(const SRepositoryArchive& archive);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_STATUS_PAGE_H_
