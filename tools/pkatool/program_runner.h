// Running another program to its end, as pkatool release runs osslsigncode
// to sign programs.
//
// The program gets its arguments as a vector, never through a shell, so a
// path the publisher gives is one argument whatever it holds. Standard
// input and output are /dev/null; what it writes to standard error is
// kept (bounded) for the caller to show when it failed.
#ifndef ORVA_TOOLS_PKATOOL_PROGRAM_RUNNER_H_
#define ORVA_TOOLS_PKATOOL_PROGRAM_RUNNER_H_

#include <string>
#include <vector>

namespace pkatool {

// The most of the program's standard error that is kept.
constexpr size_t kMaxProgramErrorText = 16 * 1024;

// Runs `argv` (argv[0] looked up in PATH) and waits for it. Returns its
// exit status, or -1 when it could not be run or did not exit normally,
// with the reason in `reason`. `errorText` gets its standard error.
int RunProgramToEnd(const std::vector<std::string>& argv, std::string* errorText,
                    std::string* reason);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_PROGRAM_RUNNER_H_
