// This build signs no programs: publishers sign on Linux, where
// osslsigncode runs.
#include "tools/pkatool/program_runner.h"

namespace pkatool {

int RunProgramToEnd(const std::vector<std::string>&, std::string* errorText, std::string* reason) {
  errorText->clear();
  *reason = "not on this build";
  return -1;
}

}  // namespace pkatool
