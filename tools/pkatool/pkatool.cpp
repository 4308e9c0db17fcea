#include "tools/pkatool/pkatool.h"

#include "tools/pkatool/commands.h"
#include "string_ids.h"

namespace pkatool {

void Say(std::ostream& stream, int id, const SString& a1, const SString& a2) {
  stream << SString::Substitute(SString(id), a1, a2).c_str() << '\n';
}

bool ParsedArgs::Parse(const std::string& command, const std::vector<std::string>& args,
                       const std::set<std::string>& valueOptions,
                       const std::set<std::string>& flagOptions, std::ostream& err) {
  m_items.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      m_items.push_back({"", a});
      continue;
    }
    std::string name = a;
    std::string value;
    bool hasValue = false;
    const size_t eq = a.find('=');
    if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      hasValue = true;
    }
    if (name == "--help" || name == "-h" || flagOptions.count(name) != 0) {
      if (hasValue) {
        Say(err, kStrPkatoolUnknownOption, command.c_str(), a.c_str());
        return false;
      }
      m_items.push_back({name == "-h" ? "--help" : name, ""});
    } else if (valueOptions.count(name) != 0) {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          Say(err, kStrPkatoolOptionNeedsValue, command.c_str(), name.c_str());
          return false;
        }
        value = args[++i];
      }
      m_items.push_back({name, value});
    } else {
      Say(err, kStrPkatoolUnknownOption, command.c_str(), a.c_str());
      return false;
    }
  }
  return true;
}

std::vector<std::string> ParsedArgs::Positionals() const {
  std::vector<std::string> result;
  for (const Arg& a : m_items) {
    if (a.option.empty()) result.push_back(a.value);
  }
  return result;
}

bool ParsedArgs::Has(const std::string& option) const {
  for (const Arg& a : m_items) {
    if (a.option == option) return true;
  }
  return false;
}

std::string ParsedArgs::Value(const std::string& option, const std::string& fallback) const {
  std::string result = fallback;
  for (const Arg& a : m_items) {
    if (a.option == option) result = a.value;
  }
  return result;
}

bool Require(const std::string& command, const ParsedArgs& args,
             const std::vector<std::string>& options, std::ostream& err) {
  for (const std::string& option : options) {
    if (!args.Has(option)) {
      Say(err, kStrPkatoolOptionRequired, command.c_str(), option.c_str());
      return false;
    }
  }
  return true;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << SString(kStrPkatoolUsage).c_str();
    return kExitUsage;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    out << SString(kStrPkatoolUsage).c_str();
    return kExitOk;
  }
  if (command == "pack") return RunPack(rest, out, err);
  if (command == "list") return RunList(rest, out, err);
  if (command == "verify") return RunVerify(rest, out, err);
  if (command == "extract") return RunExtract(rest, out, err);
  if (command == "desc") return RunDesc(rest, out, err);
  Say(err, kStrPkatoolUnknownCommand, command.c_str());
  return kExitUsage;
}

}  // namespace pkatool
