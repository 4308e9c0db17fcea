// What pkatool's tests share: running the tool in process and keeping what
// it said.
#ifndef ORVA_TOOLS_PKATOOL_PKATOOL_RUN_FOR_TEST_H_
#define ORVA_TOOLS_PKATOOL_PKATOOL_RUN_FOR_TEST_H_

#include <sstream>
#include <string>
#include <vector>

#include "tools/pkatool/pkatool.h"

namespace pkatool_test {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs pkatool with `args` (the command first).
inline Outcome RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = pkatool::Run(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace pkatool_test

#endif  // ORVA_TOOLS_PKATOOL_PKATOOL_RUN_FOR_TEST_H_
