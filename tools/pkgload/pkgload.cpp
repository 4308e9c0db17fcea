/*
 * pkgload's driver: it parses the options and the server URL, then gathers the items to fetch in
 * one of two ways before handing them to RunLoad. A URL path ending in "/" is a static repository,
 * read with plain GETs of the product list and of each archive's index; any other path is a
 * package server, where a handshake must come first because its token goes into the list request
 * and into every later one. The report is printed, and the exit is success only with at least one
 * request and no errors.
 */
#include "tools/pkgload/pkgload.h"

#include <cstdio>

#include <map>

#include "install/static_index.h"
#include "net/package_frame.h"
#include "net/package_request.h"
#include "tools/pkgload/latency_stats.h"
#include "tools/pkgload/load_options.h"
#include "tools/pkgload/load_run.h"
#include "tools/pkgload/package_exchange.h"
#include "tools/pkgload/product_items.h"

namespace pkgload {
namespace {

// A product's list is text of a few hundred bytes per file; past this the
// reply is not one.
constexpr size_t kMaxListBytes = 64u << 20;
// Bounds the sink that takes the handshake payload; ParseHandshakeReply then requires exactly this
// many bytes.
constexpr size_t kHandshakeReplyBytes = 4;

// snprintf truncates anything past 63 characters, so the returned text always fits the buffer.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The server value from command 20, folded with a value of this run into
// the token every later request carries, as the installer does once per
// process.
bool Handshake(const SServerAddress& server, int timeoutMs, uint32_t* token, std::ostream& err) {
  std::string reply;
  SBoundedStringSink sink(&reply, kHandshakeReplyBytes);
  SExchangeResult result;
  uint32_t serverValue = 0;
  // Token 0: no token exists before the handshake.
  if (!PostPackageCommand(server, 0, BuildHandshakePayload(), &sink, timeoutMs, &result)) {
    err << "pkgload: handshake: " << result.error << '\n';
    return false;
  }
  if (!ParseHandshakeReply(reply, &serverValue)) {
    err << "pkgload: handshake: the server value is not 4 bytes\n";
    return false;
  }
  *token = serverValue ^ RandomSaltValue();
  return true;
}

bool FetchItems(const SServerAddress& server, const SLoadOptions& options, uint32_t token,
                std::vector<SLoadItem>* items, std::ostream& out, std::ostream& err) {
  const std::string payload = BuildFileListPayload(options.product);
  // An empty payload is how BuildFileListPayload signals a product code it cannot encode.
  if (payload.empty()) {
    err << "pkgload: the product code cannot be sent\n";
    return false;
  }
  std::string list;
  SBoundedStringSink sink(&list, kMaxListBytes);
  SExchangeResult result;
  if (!PostPackageCommand(server, token, payload, &sink, options.timeoutMs, &result)) {
    err << "pkgload: list of " << options.product << ": " << result.error << '\n';
    return false;
  }
  int filesets = 0;
  std::string error;
  if (!CollectProductItems(list, items, &filesets, &error)) {
    err << "pkgload: list of " << options.product << ": " << error << '\n';
    return false;
  }
  // RunLoad needs at least one item, so an empty list ends the run here.
  if (items->empty()) {
    err << "pkgload: the product has no files to fetch\n";
    return false;
  }
  int64_t recordBytes = 0;
  for (const SLoadItem& item : *items) recordBytes += item.RecordBytes();
  out << "list: " << items->size() << " items in " << filesets << " filesets, "
      << Format("%.2f", static_cast<double>(recordBytes) / (1 << 20)) << " MiB of records\n";
  return true;
}

// A static repository (a URL ending in "/"): the list from
// products/CODE.lst, and each archive's index, which names the item of
// every file.
bool FetchStaticItems(const SServerAddress& server, const SLoadOptions& options,
                      std::vector<SLoadItem>* items, std::ostream& out, std::ostream& err) {
  std::string list;
  SBoundedStringSink sink(&list, kMaxListBytes);
  SExchangeResult result;
  if (!GetFile(server, server.path + "products/" + options.product + ".lst", &sink,
               options.timeoutMs, &result)) {
    err << "pkgload: list of " << options.product << ": " << result.error << '\n';
    return false;
  }
  int filesets = 0;
  std::string error;
  if (!CollectProductItems(list, items, &filesets, &error)) {
    err << "pkgload: list of " << options.product << ": " << error << '\n';
    return false;
  }
  // Caches each archive's index, so an .idx is fetched once however many items share that archive.
  std::map<std::string, std::map<std::string, std::string>> names;  // archive -> key -> item
  for (SLoadItem& item : *items) {
    if (names.count(item.archive) == 0) {
      std::string text;
      SBoundedStringSink indexSink(&text, kMaxStaticIndexSize);
      SStaticIndex index;
      if (!GetFile(server, server.path + "archives/" + item.archive + ".idx", &indexSink,
                   options.timeoutMs, &result) ||
          !ParseStaticIndex(text, &index)) {
        // GetFile clears `result` on each call, so an empty error means the download worked and
        // ParseStaticIndex rejected the text.
        err << "pkgload: index of " << item.archive << ": "
            << (result.error.empty() ? "not an index" : result.error) << '\n';
        return false;
      }
      for (const SStaticItem& named : index.items) names[item.archive][named.pathKey] = named.name;
    }
    // The item's key must equal a pathKey the archive's index lists.
    const auto found = names[item.archive].find(item.key);
    if (found == names[item.archive].end()) {
      err << "pkgload: the index of " << item.archive << " does not name " << item.key << '\n';
      return false;
    }
    item.staticName = found->second;
  }
  int64_t recordBytes = 0;
  for (const SLoadItem& item : *items) recordBytes += item.RecordBytes();
  out << "list: " << items->size() << " items in " << filesets << " filesets, "
      << Format("%.2f", static_cast<double>(recordBytes) / (1 << 20)) << " MiB of records\n";
  // An empty list fails here after the summary line, with no message of its own.
  return !items->empty();
}

void PrintReport(const SLoadOptions& options, const SLoadReport& report, std::ostream& out,
                 std::ostream& err) {
  // Avoids dividing by zero in the rates; the seconds line still prints the measured value.
  const double seconds = report.seconds > 0 ? report.seconds : 1e-9;
  out << "clients: " << options.clients << " x " << options.fetches << " fetches\n";
  out << "requests: " << report.requests << '\n';
  out << "errors: " << report.errors << '\n';
  out << "seconds: " << Format("%.3f", report.seconds) << '\n';
  out << "requests/s: " << Format("%.1f", static_cast<double>(report.requests) / seconds) << '\n';
  out << "MiB/s: " << Format("%.1f", static_cast<double>(report.bodyBytes) / (1 << 20) / seconds)
      << '\n';
  // Percentile gives 0 when no latencies were recorded.
  out << "median ms: " << Format("%.2f", Percentile(report.latenciesMs, 50)) << '\n';
  out << "p99 ms: " << Format("%.2f", Percentile(report.latenciesMs, 99)) << '\n';
  for (const auto& [text, count] : report.faults) {
    err << "pkgload: " << count << " x " << text << '\n';
  }
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SLoadOptions options;
  std::string error;
  if (!ParseLoadOptions(args, &options, &error)) {
    err << "pkgload: " << error << '\n' << kLoadUsage;
    return kExitUsage;
  }
  if (options.help) {
    out << kLoadUsage;
    return kExitOk;
  }
  SServerAddress server;
  if (!ParseServerUrl(options.url, &server, &error)) {
    err << "pkgload: " << error << '\n';
    return kExitUsage;
  }
  SLoadPlan plan;
  plan.isStatic = !server.path.empty() && server.path.back() == '/';
  // The static branch needs no handshake, so plan.token stays 0 there.
  if (plan.isStatic ? !FetchStaticItems(server, options, &plan.items, out, err)
                    : (!Handshake(server, options.timeoutMs, &plan.token, err) ||
                       !FetchItems(server, options, plan.token, &plan.items, out, err))) {
    return kExitFailure;
  }
  plan.server = server;
  plan.clients = options.clients;
  plan.fetchesPerClient = options.fetches;
  plan.timeoutMs = options.timeoutMs;
  const SLoadReport report = RunLoad(plan);
  PrintReport(options, report, out, err);
  // A run where every client failed before any request counts as failure even with zero errors.
  return report.errors == 0 && report.requests > 0 ? kExitOk : kExitFailure;
}

}  // namespace pkgload
