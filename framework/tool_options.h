// The command lines of the Linux tools (pkgserver, pkgload): options of the
// form "--name value" or "--name=value", every one taking a value, plus
// "--help" / "-h".
#ifndef ORVA_FRAMEWORK_TOOL_OPTIONS_H_
#define ORVA_FRAMEWORK_TOOL_OPTIONS_H_

#include <string>
#include <vector>

struct SToolOption {
  std::string name;  // "--port"
  std::string value;
};

// Splits `args` into options in order. Every name must be one of `known`;
// "--help" and "-h" set *help instead. False with `error` ("unknown option
// X", "X needs a value") otherwise.
bool SplitToolOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                      std::vector<SToolOption>* options, bool* help, std::string* error);

// A decimal number of at most nine digits in [min, max], nothing else.
bool ParseToolNumber(const std::string& text, long min, long max, long* value);

#endif  // ORVA_FRAMEWORK_TOOL_OPTIONS_H_
