// pkgload: a load generator for the package server that checks every reply
// (see load_options.h for the command line, load_run.h for the load).
#ifndef ORVA_TOOLS_PKGLOAD_PKGLOAD_H_
#define ORVA_TOOLS_PKGLOAD_PKGLOAD_H_

#include <ostream>
#include <string>
#include <vector>

namespace pkgload {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a request failed or a record did not verify
constexpr int kExitUsage = 2;

// Runs the load: `args` are the arguments after the program name; the
// figures go to `out`, faults to `err`. Returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_PKGLOAD_H_
