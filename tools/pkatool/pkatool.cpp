/*
 * Dispatches pkatool's command line. Run takes the first argument as the command name and finds
 * its entry in the static table from Commands. RunCommand then parses the remaining arguments with
 * ParsedArgs against that entry's flag and value options, and checks help, the positional count,
 * required options and --threads before it calls the entry's handler. ParsedArgs keeps every
 * option and positional in command-line order, so Value returns the last occurrence and
 * Positionals returns the operands in order. Usage errors print a message on err and return
 * kExitUsage; otherwise the handler's own status is returned.
 */
#include "tools/pkatool/pkatool.h"

#include "framework/file_system.h"
#include "framework/platform.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/folder_packer.h"
#include "string_ids.h"

namespace pkatool {

// Built once on the first call and kept for the life of the process. Parse refuses any option an
// entry does not list, and RunCommand checks `required` only after the positional count. kAnyCount
// removes the upper bound on positionals.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {.name = "pack",
       .helpId = kStrPkatoolPackHelp,
       .valueOptions = {"-o", "--code", "--name", "--version", "--overlay", "--format",
                        "--threads"},
       .flagOptions = {"--no-uninstall"},
       .required = {"-o", "--code", "--name", "--version"},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunPack},
      {.name = "list",
       .helpId = kStrPkatoolListHelp,
       .valueOptions = {},
       .flagOptions = {"--brief"},
       .required = {},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunList},
      {.name = "verify",
       .helpId = kStrPkatoolVerifyHelp,
       .valueOptions = {"--pub"},
       .flagOptions = {},
       .required = {},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunVerify},
      {.name = "extract",
       .helpId = kStrPkatoolExtractHelp,
       .valueOptions = {},
       .flagOptions = {},
       .required = {},
       .minPositionals = 2,
       .maxPositionals = 2,
       .run = RunExtract},
      // The archives are counted by the handler: the per-fileset options
      // must follow one.
      {.name = "desc",
       .helpId = kStrPkatoolDescHelp,
       .valueOptions = {"-o", "--code", "--name", "--version", "--install-code", "--install-name",
                        "--internet", "--listsrc", "--grp"},
       .flagOptions = {"--optional", "--default"},
       .required = {"-o", "--code", "--name", "--version"},
       .minPositionals = 0,
       .maxPositionals = Command::kAnyCount,
       .run = RunDesc},
      {.name = "keygen",
       .helpId = kStrPkatoolKeygenHelp,
       .valueOptions = {},
       .flagOptions = {},
       .required = {},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunKeygen},
      {.name = "sign",
       .helpId = kStrPkatoolSignHelp,
       .valueOptions = {"--key", "--sequence", "--product-name", "--install-name", "--publisher"},
       .flagOptions = {},
       .required = {"--key"},
       .minPositionals = 1,
       .maxPositionals = Command::kAnyCount,
       .run = RunSign},
      {.name = "release",
       .helpId = kStrPkatoolReleaseHelp,
       .valueOptions = {"--out", "--key", "--server", "--updater", "--sequence", "--threads", "--targets-key",
                        "--snapshot-key", "--timestamp-key", "--timestamp-expires", "--metadata-expires",
                        "--codesign", "--codesign-key", "--timestamp-url", "--previous", "--patch-bases"},
       .flagOptions = {"--static"},
       .required = {"--out"},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunRelease},
      {.name = "prune",
       .helpId = kStrPkatoolPruneHelp,
       .valueOptions = {"--keep"},
       .flagOptions = {"--dry-run"},
       .required = {"--keep"},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunPrune},
      {.name = "root",
       .helpId = kStrPkatoolRootHelp,
       .valueOptions = {"--keys", "--threshold", "--targets-key", "--snapshot-key", "--timestamp-key",
                        "--old-keys", "--expires"},
       .flagOptions = {},
       .required = {},
       .minPositionals = 2,
       .maxPositionals = 2,
       .run = RunRoot},
      {.name = "metadata",
       .helpId = kStrPkatoolMetadataHelp,
       .valueOptions = {"--targets-key", "--snapshot-key", "--timestamp-key", "--expires",
                        "--timestamp-expires", "--sequence"},
       .flagOptions = {},
       .required = {"--targets-key", "--timestamp-key"},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunMetadata},
      {.name = "timestamp",
       .helpId = kStrPkatoolTimestampHelp,
       .valueOptions = {"--key", "--expires"},
       .flagOptions = {},
       .required = {"--key"},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunTimestamp},
      {.name = "verify-metadata",
       .helpId = kStrPkatoolVerifyMetadataHelp,
       .valueOptions = {"--root", "--at"},
       .flagOptions = {},
       .required = {"--root"},
       .minPositionals = 1,
       .maxPositionals = 1,
       .run = RunVerifyMetadata},
  };
  return commands;
}

// Empty text and absolute text come back unchanged. Otherwise the current folder is put in front,
// with a separator added unless it already ends in one: "/home/u" and "a.pka" give
// "/home/u/a.pka". If the current folder cannot be read, the relative text is returned as it was.
SString AbsoluteArgumentPath(const std::string& path) {
  const SString text(path.c_str());
  if (text.IsEmpty() || IsAbsolutePathText(text.c_str(), text.GetLength())) return text;
  SString current = file_system::SystemCalls().currentDirectory();
  if (current.IsEmpty()) return text;
  if (!IsPathSeparator(current[current.GetLength() - 1])) current += kPathSeparator;
  return current + text;
}

// Drops one trailing separator for display, so "out/App/" becomes "out/App". A path of one
// character, such as a lone separator, is kept as it is.
SString LinkPathForMessage(const SString& path) {
  if (path.GetLength() > 1 && IsPathSeparator(path[path.GetLength() - 1])) {
    return path.Left(path.GetLength() - 1);
  }
  return path;
}

// Substitutes a1 and a2 into the string with id `id` and writes the result as one line.
void Say(std::ostream& stream, int id, const SString& a1, const SString& a2) {
  stream << SString::Substitute(SString(id), a1, a2).c_str() << '\n';
}

// Rebuilds m_items from scratch, so a ParsedArgs can be parsed again. Anything shorter than two
// characters or not starting with a dash is a positional, so "-" alone is one. Parsing stops at
// the first bad argument, prints a message and returns false.
bool ParsedArgs::Parse(const Command& command, const std::vector<std::string>& args,
                       std::ostream& err) {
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
    // Only a double-dash option splits at "=". "--threads=2" becomes name "--threads" with value
    // "2", while "-o=x" stays one name, which is then unknown.
    if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      hasValue = true;
    }
    // Flags and --help take no value, so "--brief=yes" is refused. "-h" is stored as "--help" so
    // that callers test only one name.
    if (name == "--help" || name == "-h" || command.flagOptions.count(name) != 0) {
      if (hasValue) {
        Say(err, kStrPkatoolUnknownOption, command.name, a.c_str());
        return false;
      }
      m_items.push_back({name == "-h" ? "--help" : name, ""});
    } else if (command.valueOptions.count(name) != 0) {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          Say(err, kStrPkatoolOptionNeedsValue, command.name, name.c_str());
          return false;
        }
        // The next argument is the value whatever it looks like, so "-o --code" gives -o the value
        // "--code".
        value = args[++i];
      }
      m_items.push_back({name, value});
    } else {
      Say(err, kStrPkatoolUnknownOption, command.name, a.c_str());
      return false;
    }
  }
  return true;
}

// Items with an empty option name are the positionals, returned in their order.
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

// The last occurrence wins: "--threads 2 --threads 4" gives "4". The fallback is returned only
// when the option is absent.
std::string ParsedArgs::Value(const std::string& option, const std::string& fallback) const {
  std::string result = fallback;
  for (const Arg& a : m_items) {
    if (a.option == option) result = a.value;
  }
  return result;
}

namespace {

// The most threads --threads takes: beyond the cores there is nothing to
// gain, and each thread holds a file's bytes.
constexpr unsigned kMaxThreads = 256;

// --threads N of a command that packs: the threads every archive it packs
// uses (folder_packer's default, which release and pack both take).
bool ReadThreadsOption(const Command& command, const ParsedArgs& args, std::ostream& err) {
  // Reset on every run, so a count given to an earlier Run in the same process never carries over
  // to a run without --threads.
  SetDefaultPackThreads(0);
  if (!args.Has("--threads")) return true;
  const std::string text = args.Value("--threads");
  unsigned threads = 0;
  // At most three characters, so the number stays below 1000 and cannot overflow. An empty value
  // is refused.
  bool digits = !text.empty() && text.size() <= 3;
  for (char c : text) {
    // Once a non-digit is seen, nothing more is added. "2x" reaches 2 and then fails on "x". "0"
    // and "257" fail the range check below, while "007" is read as 7.
    digits = digits && c >= '0' && c <= '9';
    if (digits) threads = threads * 10 + static_cast<unsigned>(c - '0');
  }
  if (!digits || threads < 1 || threads > kMaxThreads) {
    Say(err, kStrPkatoolBadThreads, command.name, text.c_str());
    return false;
  }
  SetDefaultPackThreads(threads);
  return true;
}

// Checks run in a fixed order. Parse errors come first, then --help, which succeeds even without
// positionals or required options. Then comes the positional count, then each required option in
// turn, reporting the first one missing. Then --threads is read, and only then does the handler
// run.
int RunCommand(const Command& command, const std::vector<std::string>& argv, std::ostream& out,
               std::ostream& err) {
  ParsedArgs args;
  if (!args.Parse(command, argv, err)) return kExitUsage;
  if (args.Has("--help")) {
    out << SString(command.helpId).c_str();
    return kExitOk;
  }
  const size_t positionals = args.Positionals().size();
  if (positionals < command.minPositionals ||
      (command.maxPositionals != Command::kAnyCount && positionals > command.maxPositionals)) {
    Say(err, kStrPkatoolWrongArguments, command.name);
    return kExitUsage;
  }
  for (const std::string& option : command.required) {
    if (!args.Has(option)) {
      Say(err, kStrPkatoolOptionRequired, command.name, option.c_str());
      return kExitUsage;
    }
  }
  if (!ReadThreadsOption(command, args, err)) return kExitUsage;
  return command.run(args, out, err);
}

}  // namespace

// An empty argument list prints the usage on err with status 2, while "help", "-h" or "--help"
// print it on out with status 0. The command is matched by exact name and receives only the
// arguments after it.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << SString(kStrPkatoolUsage).c_str();
    return kExitUsage;
  }
  const std::string& name = args[0];
  if (name == "--help" || name == "-h" || name == "help") {
    out << SString(kStrPkatoolUsage).c_str();
    return kExitOk;
  }
  for (const Command& command : Commands()) {
    if (name == command.name) {
      return RunCommand(command, std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    }
  }
  Say(err, kStrPkatoolUnknownCommand, name.c_str());
  return kExitUsage;
}

}  // namespace pkatool
