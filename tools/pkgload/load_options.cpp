#include "tools/pkgload/load_options.h"

namespace pkgload {
namespace {

bool ParseNumber(const std::string& text, long min, long max, int* value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

const char kLoadUsage[] =
    "usage: pkgload --url URL --product CODE [--clients C] [--fetches N] [--timeout-ms MS]\n"
    "Fetches the product's list from the package server at URL\n"
    "(http://HOST:PORT/tollan/cgi-bin/package.pl), then runs C clients at once,\n"
    "each fetching N item records in turn, each on a new connection, and\n"
    "verifies every record. Prints requests, errors, requests per second and\n"
    "the median and 99th-percentile latency; exits 1 on any error.\n"
    "  --clients C      concurrent clients (default 8, at most 1024)\n"
    "  --fetches N      item fetches per client (default 100)\n"
    "  --timeout-ms MS  how long one socket call may wait (default 30000)\n";

bool ParseLoadOptions(const std::vector<std::string>& args, SLoadOptions* options,
                      std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    const size_t eq = name.find('=');
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") {
      options->help = true;
      continue;
    }
    if (name != "--url" && name != "--product" && name != "--clients" && name != "--fetches" &&
        name != "--timeout-ms") {
      *error = "unknown option " + args[i];
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (name == "--url") {
      options->url = value;
    } else if (name == "--product") {
      options->product = value;
    } else if (name == "--clients") {
      if (!ParseNumber(value, 1, 1024, &options->clients)) {
        *error = "--clients takes a number from 1 to 1024";
        return false;
      }
    } else if (name == "--fetches") {
      if (!ParseNumber(value, 1, 10000000, &options->fetches)) {
        *error = "--fetches takes a number from 1 to 10000000";
        return false;
      }
    } else if (!ParseNumber(value, 1, 3600000, &options->timeoutMs)) {
      *error = "--timeout-ms takes a number from 1 to 3600000";
      return false;
    }
  }
  if (options->help) return true;
  if (options->url.empty() || options->product.empty()) {
    *error = "--url and --product are required";
    return false;
  }
  return true;
}

}  // namespace pkgload
