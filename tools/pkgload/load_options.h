// pkgload's command line:
//
//   pkgload --url URL --product CODE [--clients C] [--fetches N] [--timeout-ms MS]
#ifndef ORVA_TOOLS_PKGLOAD_LOAD_OPTIONS_H_
#define ORVA_TOOLS_PKGLOAD_LOAD_OPTIONS_H_

#include <string>
#include <vector>

namespace pkgload {

struct SLoadOptions {
  std::string url;
  std::string product;
  int clients = 8;
  int fetches = 100;
  int timeoutMs = 30000;
  bool help = false;
};

// Reads `args` (after the program name); "--name value" and "--name=value"
// both work. False with `error` on an unknown option, a missing value, a
// number out of range, or without --url and --product.
bool ParseLoadOptions(const std::vector<std::string>& args, SLoadOptions* options,
                      std::string* error);

extern const char kLoadUsage[];

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_LOAD_OPTIONS_H_
