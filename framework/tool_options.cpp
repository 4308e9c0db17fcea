/*
 * Splits tool arguments into name and value pairs and parses bounded decimal numbers from option
 * values.
 */
#include "framework/tool_options.h"

#include <algorithm>

bool SplitToolOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                      std::vector<SToolOption>* options, bool* help, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    const size_t eq = name.find('=');
    // Only a "--" argument is split at its first '='. For example, "--repo=a=b" gives the value
    // "a=b".
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    // The test runs after the split, so "--help=x" also counts as help and its value is dropped.
    if (name == "--help" || name == "-h") {
      *help = true;
      continue;
    }
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      *error = "unknown option " + args[i];
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      // The next argument is taken as it stands, even when it starts with "--".
      value = args[++i];
    }
    options->push_back({name, value});
  }
  return true;
}

bool ParseToolNumber(const std::string& text, long min, long max, long* value) {
  // With nine digits at most, v stays at or below 999,999,999 and cannot overflow a long.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *value = v;
  return true;
}
