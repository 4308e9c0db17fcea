/*
 * Builds the two self-description answers, an HTML status page and a Prometheus text exposition,
 * from one SServerStatus snapshot that the caller fills in. Both read the repository through
 * `status.repository`, which must be non-null and which `holder` keeps alive while the text is
 * built. Each repository or request text that reaches the page passes through HtmlEscape. Metric
 * label values pass through LabelValue. Whether an archive counts as signed is asked of the file
 * system on every call through HasSignature, so a .sig file added or removed shows on the next
 * request without a reload.
 */
#include "tools/pkgserver/status_page.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pkgserver {
namespace {

std::string UtcText(int64_t seconds) {
  using namespace std::chrono;
  // Seconds since 1970 as a sys_seconds; negative values give times before 1970.
  const sys_seconds time{std::chrono::seconds(seconds)};
  // floor, not a cast toward zero, so the time of day stays in 0..86399 even for negative seconds.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  // The remainder after the whole days: 90061 seconds leave 3661 seconds, printed as 01:01:01.
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// Result column text: for the "http" command the number is an HTTP status ("HTTP 405"); otherwise
// 0 reads "0 OK" and any other result is the bare number, such as "404".
std::string ResultName(const std::string& command, int result) {
  if (command == "http") return "HTTP " + std::to_string(result);
  return result == 0 ? "0 OK" : std::to_string(result);
}

// A Prometheus label value: backslash, double quote and line end escaped.
std::string LabelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A backslash or quote gets a backslash before it: a"b becomes a\"b.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      // A line end becomes the two characters \n; the continue keeps the raw line end out of the
      // value, where it would end the sample line.
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // The cast makes bytes from 0x80 up count as large values, so UTF-8 sequences pass through
        // whole. Tab, line end and the other bytes below 0x20, and DEL, become U+FFFD.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += "&#xFFFD;";
        } else {
          out += c;
        }
    }
  }
  return out;
}

bool HasSignature(const SRepositoryArchive& archive) {
  const std::string& path = archive.index.path();
  // The stem is the index path up to its last dot: "repo/archives/main-2.0.pka" is checked as
  // "repo/archives/main-2.0.sig"; a path without a dot just gets ".sig" appended.
  const size_t dot = path.rfind('.');
  if (path.empty()) return false;
  // Asked of the file system directly, which keeps nothing between calls:
  // the page is made on a request thread while others answer and a reload
  // runs.
  std::error_code failed;
  const std::filesystem::file_status sig =
      std::filesystem::status((dot == std::string::npos ? path : path.substr(0, dot)) + ".sig", failed);
  // A directory named STEM.sig does not count as a signature.
  return std::filesystem::exists(sig) && !std::filesystem::is_directory(sig);
}

std::string StatusPageHtml(const SServerStatus& status) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>pkgserver status</title>\n"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;"
      "margin-bottom:1.5em}th,td{border:1px solid #999;padding:.3em .8em;text-align:left}"
      "th{background:#e8e8e8}td.n{text-align:right}</style></head><body>\n"
      "<h1>pkgserver status</h1>\n";
  // Plural only when loads is not 1: 0 gives "0 times", 1 gives "1 time".
  page += "<p>Serving since " + UtcText(status.startTime) + "; repository loaded " +
          std::to_string(status.loads) + " time" + (status.loads == 1 ? "" : "s") + ".</p>\n";
  page += "<h2>Products</h2>\n";
  const SRepository& repository = *status.repository;
  if (repository.products().empty()) page += "<p>No products.</p>\n";
  for (const auto& [code, product] : repository.products()) {
    page += "<h3>" + HtmlEscape(product.name) + " <small>(" + HtmlEscape(code) + ", version " +
            HtmlEscape(product.version) + ")</small></h3>\n";
    page += "<table><tr><th>Archive</th><th>Size (bytes)</th><th>Files</th><th>Signed</th></tr>\n";
    // Rows follow the manifest's archive list, not the repository's archive set, so an archive the
    // manifest names but the repository lacks still gets a row.
    for (const SManifestArchive& entry : product.archives) {
      const SRepositoryArchive* archive = repository.FindArchive(entry.stem);
      page += "<tr><td>" + HtmlEscape(entry.stem) + "</td>";
      // A missing or unreadable archive has no index to ask for size or file count, so one cell
      // spans the three data columns.
      if (archive == nullptr || !archive->readable) {
        page += "<td colspan=\"3\">missing or unreadable</td></tr>\n";
        continue;
      }
      page += "<td class=\"n\">" + std::to_string(archive->index.size()) + "</td><td class=\"n\">" +
              std::to_string(archive->index.fileCount()) + "</td><td>" +
              (HasSignature(*archive) ? "yes" : "no") + "</td></tr>\n";
    }
    page += "</table>\n";
  }
  page += "<h2>Requests since start</h2>\n";
  if (status.counts.empty()) {
    page += "<p>No requests yet.</p>\n";
  } else {
    page += "<table><tr><th>Command</th><th>Result</th><th>Count</th></tr>\n";
    // Rows follow the iteration order of the counts container. CommandName gives the column its
    // readable name, and ResultName its result text.
    for (const auto& [key, count] : status.counts) {
      page += "<tr><td>" + HtmlEscape(SRequestCounts::CommandName(key.first)) + "</td><td>" +
              HtmlEscape(ResultName(key.first, key.second)) + "</td><td class=\"n\">" +
              std::to_string(count) + "</td></tr>\n";
    }
    page += "</table>\n";
  }
  page += "</body></html>\n";
  return page;
}

std::string MetricsText(const SServerStatus& status) {
  std::string text =
      "# HELP pkgserver_requests_total Requests answered since the server started, by command "
      "and result.\n# TYPE pkgserver_requests_total counter\n";
  // Each (command, result) pair is its own series. The label carries the raw command key and the
  // bare result number, not the page's readable names.
  for (const auto& [key, count] : status.counts) {
    text += "pkgserver_requests_total{command=\"" + LabelValue(key.first) + "\",result=\"" +
            std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
  }
  const SRepository& repository = *status.repository;
  size_t signedArchives = 0;
  // Unlike the page, this counts every archive the repository holds, listed or not. Only readable
  // ones are asked about a signature.
  for (const auto& [stem, archive] : repository.archives()) {
    // HasSignature runs last, so an unreadable archive costs no file-system lookup.
    if (archive.readable && HasSignature(archive)) ++signedArchives;
  }
  text += "# HELP pkgserver_products Products the repository lists.\n"
          "# TYPE pkgserver_products gauge\npkgserver_products " +
          std::to_string(repository.productCount()) + "\n";
  text += "# HELP pkgserver_archives Archives in the repository.\n"
          "# TYPE pkgserver_archives gauge\npkgserver_archives " +
          std::to_string(repository.archiveCount()) + "\n";
  text += "# HELP pkgserver_signed_archives Archives with a signed manifest beside them.\n"
          "# TYPE pkgserver_signed_archives gauge\npkgserver_signed_archives " +
          std::to_string(signedArchives) + "\n";
  text += "# HELP pkgserver_repository_loads_total Repository loads since the server started.\n"
          "# TYPE pkgserver_repository_loads_total counter\npkgserver_repository_loads_total " +
          std::to_string(status.loads) + "\n";
  text += "# HELP pkgserver_start_time_seconds When the server started, in seconds since 1970.\n"
          "# TYPE pkgserver_start_time_seconds gauge\npkgserver_start_time_seconds " +
          std::to_string(status.startTime) + "\n";
  return text;
}

}  // namespace pkgserver
