// The commands of pkatool and what they share: the parsed command line and
// message output.
#ifndef ORVA_TOOLS_PKATOOL_COMMANDS_H_
#define ORVA_TOOLS_PKATOOL_COMMANDS_H_

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "framework/sstring.h"

namespace pkatool {

// One command-line item: an option with its value (empty for a flag), or a
// positional argument (empty `option`). Kept in order, because desc attaches
// options to the fileset before them.
struct Arg {
  std::string option;
  std::string value;
};

class ParsedArgs {
 public:
  // Splits `args` (after the command name). `valueOptions` take a value
  // ("--name value" or "--name=value"), `flagOptions` none; "--help" is
  // always known. False (with the message written to `err`) on an unknown
  // option or a missing value.
  bool Parse(const std::string& command, const std::vector<std::string>& args,
             const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions,
             std::ostream& err);

  const std::vector<Arg>& items() const { return m_items; }
  std::vector<std::string> Positionals() const;
  bool Has(const std::string& option) const;
  // The last value given for `option`, or `fallback`.
  std::string Value(const std::string& option, const std::string& fallback = "") const;

 private:
  std::vector<Arg> m_items;
};

// Writes string-table text `id` with %1 and %2 replaced, and a line end.
void Say(std::ostream& stream, int id, const SString& a1 = SString(), const SString& a2 = SString());
// Checks the required options; reports the first one missing.
bool Require(const std::string& command, const ParsedArgs& args,
             const std::vector<std::string>& options, std::ostream& err);

// Reads a version given on the command line ("1.0"); false when it does
// not start with a digit.
bool ParseVersionArgument(const std::string& text, uint32_t* version);

int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunExtract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunDesc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_COMMANDS_H_
