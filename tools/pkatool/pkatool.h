// pkatool: builds, lists, verifies and extracts pack list archives, and
// writes product descriptions that name them.
//
// Every command reports its errors on `err` with the file concerned named,
// and returns the process exit status: 0 success, 1 failure, 2 a command line
// that cannot be understood.
#ifndef ORVA_TOOLS_PKATOOL_PKATOOL_H_
#define ORVA_TOOLS_PKATOOL_PKATOOL_H_

#include <ostream>
#include <string>
#include <vector>

namespace pkatool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// `args` are the arguments after the program name.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_PKATOOL_H_
