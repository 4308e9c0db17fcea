/*
 * Turns pkgload's arguments into SLoadOptions. SplitToolOptions checks the arguments against the
 * five known names and sets the help flag. Each value is then stored, or range-checked into its
 * int field. Options that are not given keep the struct's defaults. --url and --product are
 * required unless help was asked for.
 */
#include "tools/pkgload/load_options.h"

#include "framework/tool_options.h"

namespace pkgload {
namespace {

// ParseToolNumber range-checks into a long. Every max passed here, up to 10000000, fits an int, so
// the cast keeps the value.
bool ParseNumber(const std::string& text, long min, long max, int* value) {
  long number = 0;
  if (!ParseToolNumber(text, min, max, &number)) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

const char kLoadUsage[] =
    "usage: pkgload --url URL --product CODE [--clients C] [--fetches N] [--timeout-ms MS]\n"
    "Fetches the product's list from the package server at URL\n"
    "(http://HOST:PORT/tollan/cgi-bin/package.pl), or from the static repository\n"
    "at a URL ending in / (products/CODE.lst, then each archive's index), then\n"
    "runs C clients at once,\n"
    "each fetching N item records in turn, each on a new connection, and\n"
    "verifies every record. Prints requests, errors, requests per second and\n"
    "the median and 99th-percentile latency; exits 1 on any error.\n"
    "  --clients C      concurrent clients (default 8, at most 1024)\n"
    "  --fetches N      item fetches per client (default 100)\n"
    "  --timeout-ms MS  how long one socket call may wait (default 30000)\n";

bool ParseLoadOptions(const std::vector<std::string>& args, SLoadOptions* options,
                      std::string* error) {
  std::vector<SToolOption> given;
  if (!SplitToolOptions(args, {"--url", "--product", "--clients", "--fetches", "--timeout-ms"},
                        &given, &options->help, error)) {
    return false;
  }
  for (const SToolOption& option : given) {
    const std::string& name = option.name;
    const std::string& value = option.value;
    if (name == "--url") {
      options->url = value;
    } else if (name == "--product") {
      options->product = value;
    } else if (name == "--clients") {
      // The first bad number ends the parse, but values already written into `options` stay there.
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
  // With help asked for, a missing --url or --product is no error, so the usage text can still be
  // printed.
  if (options->help) return true;
  if (options->url.empty() || options->product.empty()) {
    *error = "--url and --product are required";
    return false;
  }
  return true;
}

}  // namespace pkgload
