#include "app/state/options.h"

#include <string>

#include "app/state/hand_off_name.h"
#include "framework/document_opener.h"
#include "framework/language.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "net/proxy_settings.h"
#include "packlist/pack_list_syntax.h"
#include "string_ids.h"

namespace {

// One argument, and where it stands in the command line it came from
// (Windows: the document is taken from the raw text).
struct SArgument {
  SString value;
  int begin = 0;
  int end = 0;
};

enum class SOptionKind {
  kQuiet,
  kPassive,
  kLocation,
  kComponents,
  kLog,
  kNoStart,
  kAllUsers,
  kPerUser,
  kProxy,
  kLanguage,
};

struct SOptionName {
  const char* name;
  SOptionKind kind;
  bool takesValue;
};

constexpr SOptionName kOptions[] = {
    {"quiet", SOptionKind::kQuiet, false},
    {"passive", SOptionKind::kPassive, false},
    {"location", SOptionKind::kLocation, true},
    {"components", SOptionKind::kComponents, true},
    {"log", SOptionKind::kLog, true},
    {"no-start", SOptionKind::kNoStart, false},
    {"all-users", SOptionKind::kAllUsers, false},
    {"per-user", SOptionKind::kPerUser, false},
    {"proxy", SOptionKind::kProxy, true},
    {"language", SOptionKind::kLanguage, true},
};

constexpr const char* kCarriedElement = "run_options";

// Whether `text` is written as an option ("--x"; Windows also "/x"). A lone
// "-" or "/" is not.
bool LooksLikeOption(const SString& text, bool windowsForms) {
  if (text.GetLength() < 2) return false;
  return text[0] == '-' || (windowsForms && text[0] == '/');
}

// The option `text` names; false when it names none. `inlineValue` gets the
// part after "=", `hasInline` tells whether there was one.
bool FindOption(const SString& text, bool windowsForms, const SOptionName** found,
                SString* inlineValue, bool* hasInline) {
  SString name;
  if (text.StartsWith("--")) {
    name = text.Mid(2);
  } else if (windowsForms && text[0] == '/') {
    name = text.Mid(1);
  } else {
    return false;
  }
  *hasInline = false;
  const int equals = name.Find('=');
  if (equals >= 0) {
    *inlineValue = name.Mid(equals + 1);
    *hasInline = true;
    name = name.Left(equals);
  }
  for (const SOptionName& option : kOptions) {
    const bool same = windowsForms ? name.CompareNoCase(option.name) == 0 : name == option.name;
    if (!same) continue;
    // A flag takes no value.
    if (*hasInline && !option.takesValue) return false;
    *found = &option;
    return true;
  }
  return false;
}

// Splits a comma-separated list of codes; false when one is empty.
bool SplitCodes(const SString& text, std::vector<SString>* codes) {
  codes->clear();
  int start = 0;
  for (;;) {
    int comma = text.Mid(start).Find(',');
    SString code = comma < 0 ? text.Mid(start) : text.Mid(start, comma);
    code.Trim();
    if (code.IsEmpty()) return false;
    codes->push_back(code);
    if (comma < 0) return true;
    start += comma + 1;
  }
}

SString MissingValue(const SString& option) {
  return SString::Substitute(SString(kStrOptionNeedsValue), option);
}

// Parses options from `arguments`; the others are documents, collected in
// `documents` (indexes into `arguments`).
SResult ParseArgumentList(const std::vector<SArgument>& arguments, bool windowsForms,
                          SRunOptions* options, std::vector<size_t>* documents) {
  *options = SRunOptions();
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const SString& text = arguments[i].value;
    if (optionsEnded || !LooksLikeOption(text, windowsForms)) {
      documents->push_back(i);
      continue;
    }
    if (text == "--") {
      optionsEnded = true;
      continue;
    }
    const SOptionName* option = nullptr;
    SString value;
    bool hasInline = false;
    if (!FindOption(text, windowsForms, &option, &value, &hasInline)) {
      return SResult::Failure(SString::Substitute(SString(kStrUnknownOption), text));
    }
    if (option->takesValue && !hasInline) {
      // The value is the next argument, unless that is itself an option: a
      // value forgotten must not swallow the option after it.
      if (i + 1 >= arguments.size() || LooksLikeOption(arguments[i + 1].value, windowsForms)) {
        return SResult::Failure(MissingValue(text));
      }
      value = arguments[++i].value;
    }
    if (option->takesValue && value.IsEmpty()) return SResult::Failure(MissingValue(text));
    switch (option->kind) {
      case SOptionKind::kQuiet:
        options->mode = SRunMode::kQuiet;
        break;
      case SOptionKind::kPassive:
        // Both given: the quieter one holds.
        if (options->mode != SRunMode::kQuiet) options->mode = SRunMode::kPassive;
        break;
      case SOptionKind::kLocation:
        options->location = value;
        break;
      case SOptionKind::kComponents:
        if (!SplitCodes(value, &options->components)) return SResult::Failure(MissingValue(text));
        break;
      case SOptionKind::kLog:
        options->logFile = value;
        break;
      case SOptionKind::kNoStart:
        options->noStart = true;
        break;
      case SOptionKind::kAllUsers:
      case SOptionKind::kPerUser:
        // Both given: the one written last holds.
        options->scopeGiven = true;
        options->scope = option->kind == SOptionKind::kPerUser ? SInstallScope::kThisUser
                                                                : SInstallScope::kAllUsers;
        break;
      case SOptionKind::kProxy: {
        // A proxy URL that cannot be used is a bad command line now, not a
        // failed transfer later.
        SProxyChoice proxy;
        SString reason;
        if (!IsNoProxyOverride(value) && !ParseProxyUrl(value, kDefaultProxyPort, &proxy, &reason)) {
          return SResult::Failure(SString::Substitute(SString(kStrProxyInOption), reason));
        }
        options->proxy = value;
        break;
      }
      case SOptionKind::kLanguage:
        // A tag without a table of its own means English; text that is no
        // tag at all is a mistyped command line.
        if (!IsLanguageTagText(value.c_str())) {
          return SResult::Failure(SString::Substitute(SString(kStrBadLanguage), value));
        }
        options->language = value;
        break;
    }
  }
  return SResult();
}

// Splits a Windows command line the way the C runtime does: blanks and
// tabs separate arguments outside double quotes; 2n backslashes before a
// quote are n backslashes and the quote opens or closes a quoted part;
// 2n+1 are n backslashes and a literal quote; other backslashes are
// literal.
std::vector<SArgument> SplitWindowsCommandLine(const SString& line) {
  std::vector<SArgument> arguments;
  const char* text = line.c_str();
  const int length = line.GetLength();
  int i = 0;
  for (;;) {
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= length) break;
    SArgument argument;
    argument.begin = i;
    std::string value;
    bool quoted = false;
    while (i < length && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      if (text[i] == '\\') {
        int slashes = 0;
        while (i < length && text[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < length && text[i] == '"') {
          value.append(static_cast<size_t>(slashes / 2), '\\');
          if (slashes % 2 == 1) {
            value.push_back('"');
            ++i;
          }
        } else {
          value.append(static_cast<size_t>(slashes), '\\');
        }
        continue;
      }
      if (text[i] == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      value.push_back(text[i++]);
    }
    argument.end = i;
    argument.value = SString(value.data(), static_cast<int>(value.size()));
    arguments.push_back(argument);
  }
  return arguments;
}

SString Absolute(const SString& path, const SString& currentFolder) {
  if (path.IsEmpty() || IsAbsolutePathText(path.c_str(), path.GetLength()) ||
      currentFolder.IsEmpty()) {
    return path;
  }
  SString folder = currentFolder;
  if (!IsPathSeparator(folder[folder.GetLength() - 1])) folder += kPathSeparator;
  return folder + path;
}

// Process-wide: see CurrentRunOptions in options.h.
SRunOptions& CurrentOptionsStorage() {
  static SRunOptions* options = new SRunOptions();
  return *options;
}

}  // namespace

SResult ParseRunArguments(const std::vector<SString>& arguments, bool windowsForms,
                          SRunOptions* options) {
  std::vector<SArgument> list;
  for (const SString& text : arguments) list.push_back(SArgument{text, 0, 0});
  std::vector<size_t> documents;
  const SResult parsed = ParseArgumentList(list, windowsForms, options, &documents);
  if (!parsed.ok()) return parsed;
  if (documents.size() > 1) {
    return SResult::Failure(
        SString::Substitute(SString(kStrOneDocument), list[documents[1]].value));
  }
  if (!documents.empty()) options->document = list[documents[0]].value;
  return SResult();
}

SResult ParseRunCommandLine(const SString& commandLine, SRunOptions* options) {
  const std::vector<SArgument> list = SplitWindowsCommandLine(commandLine);
  std::vector<size_t> documents;
  const SResult parsed = ParseArgumentList(list, true, options, &documents);
  if (!parsed.ok() || documents.empty()) return parsed;
  // The pieces of one document follow each other; an option between them
  // makes two.
  for (size_t i = 1; i < documents.size(); ++i) {
    if (documents[i] != documents[i - 1] + 1) {
      return SResult::Failure(
          SString::Substitute(SString(kStrOneDocument), list[documents[i]].value));
    }
  }
  const int begin = list[documents.front()].begin;
  const int end = list[documents.back()].end;
  options->document = DocumentPathFromText(commandLine.Mid(begin, end - begin));
  return SResult();
}

SString RunUsageText(bool windowsForms) {
  return SString::Substitute(SString(kStrUsage), SString(kStrUpdaterProgram),
                             SString(windowsForms ? "/" : "--"));
}

void MakeRunPathsAbsolute(const SString& currentFolder, SRunOptions* options) {
  options->document = Absolute(options->document, currentFolder);
  options->location = Absolute(options->location, currentFolder);
  options->logFile = Absolute(options->logFile, currentFolder);
}

namespace {

// The proxy option as the next copy may take it: "none", or a proxy URL
// without credentials. A password never goes into a file on disk; a run
// that was given one leaves the next copy to the system's settings and the
// environment.
SString CarriedProxy(const SString& proxy) {
  if (IsNoProxyOverride(proxy)) return SString("none");
  SProxyChoice choice;
  SString reason;
  if (proxy.IsEmpty() || !ParseProxyUrl(proxy, kDefaultProxyPort, &choice, &reason) || choice.hasCredentials) {
    return SString();
  }
  return proxy;
}

}  // namespace

SString RunOptionsElement(const SRunOptions& options) {
  const SString proxy = CarriedProxy(options.proxy);
  if (!options.Unattended() && !options.noStart && options.logFile.IsEmpty() &&
      !options.scopeGiven && !options.elevated && proxy.IsEmpty() &&
      options.language.IsEmpty()) {
    return SString();
  }
  std::string text("<");
  text += kCarriedElement;
  text += " mode=\"";
  text += options.mode == SRunMode::kQuiet     ? "quiet"
          : options.mode == SRunMode::kPassive ? "passive"
                                               : "interactive";
  text += "\"";
  if (options.noStart) text += " no_start";
  if (options.scopeGiven) {
    text += " scope=\"";
    text += InstallScopeName(options.scope);
    text += "\"";
  }
  if (!options.language.IsEmpty()) {
    text += " language=\"";
    AppendEscapedValue(&text, options.language.c_str(), options.language.GetLength());
    text += "\"";
  }
  if (!options.logFile.IsEmpty()) {
    text += " log=\"";
    AppendEscapedValue(&text, options.logFile.c_str(), options.logFile.GetLength());
    text += "\"";
  }
  if (!proxy.IsEmpty()) {
    text += " proxy=\"";
    AppendEscapedValue(&text, proxy.c_str(), proxy.GetLength());
    text += "\"";
  }
  if (options.elevated) {
    text += " elevated";
    if (!options.location.IsEmpty()) {
      text += " location=\"";
      AppendEscapedValue(&text, options.location.c_str(), options.location.GetLength());
      text += "\"";
    }
    if (!options.document.IsEmpty()) {
      text += " document=\"";
      AppendEscapedValue(&text, options.document.c_str(), options.document.GetLength());
      text += "\"";
    }
    if (!options.documentSha256.IsEmpty()) {
      text += " document_sha256=\"";
      text += options.documentSha256.c_str();
      text += "\"";
    }
    if (!options.components.empty()) {
      SString codes;
      for (const SString& code : options.components) codes += (codes.IsEmpty() ? "" : ",") + code;
      text += " components=\"";
      AppendEscapedValue(&text, codes.c_str(), codes.GetLength());
      text += "\"";
    }
  }
  text += ">\r\n";
  return SString(text.data(), static_cast<int>(text.size()));
}

bool ReadRunOptionsElement(const char* text, SRunOptions* options) {
  SPackListElement element;
  if (!NextPackListElement(text, &element)) return false;
  if (SString::FromView(element.name).CompareNoCase(kCarriedElement) != 0) return false;
  SAttributeTable attributes;
  attributes.Parse(element.attributes, element.attributesEnd);
  const SString mode = attributes.Value("mode");
  if (mode == "quiet") {
    options->mode = SRunMode::kQuiet;
  } else if (mode == "passive") {
    options->mode = SRunMode::kPassive;
  }
  if (attributes.Has("no_start")) options->noStart = true;
  SInstallScope scope;
  if (InstallScopeFromName(attributes.Value("scope"), &scope)) {
    options->scopeGiven = true;
    options->scope = scope;
  }
  SString language;
  if (attributes.Get("language", &language) && IsLanguageTagText(language.c_str())) {
    options->language = language;
  }
  SString log;
  if (attributes.Get("log", &log) && !log.IsEmpty()) options->logFile = log;
  SString proxy;
  if (attributes.Get("proxy", &proxy)) options->proxy = CarriedProxy(proxy);
  if (attributes.Has("elevated")) {
    options->elevated = true;
    SString location;
    if (attributes.Get("location", &location) && !location.IsEmpty()) {
      options->location = location;
    }
    SString document;
    if (attributes.Get("document", &document) && !document.IsEmpty()) {
      options->document = document;
    }
    SString sha256;
    if (attributes.Get("document_sha256", &sha256)) options->documentSha256 = sha256;
    SString codes;
    std::vector<SString> components;
    if (attributes.Get("components", &codes) && SplitCodes(codes, &components)) {
      options->components = components;
    }
  }
  return true;
}

bool ReadCarriedRunOptions(const SFileSpec& list, SRunOptions* options) {
  if (!list.IsValid() || !list.Exists() || list.IsFolder() || !IsTrustedHandOffFile(list)) {
    return false;
  }
  std::string text;
  // The list that starts the copy as administrator is named after its
  // bytes: one changed since it was written is not taken.
  if (!ReadFileToString(list.GetPath(), &text) || !HandOffTextMatchesName(list, text)) return false;
  const SString document = options->document;
  if (!ReadRunOptionsElement(text.c_str(), options)) return false;
  // A list that names another document only hands on to it: it is read
  // once, and goes.
  if (options->document != document) SFileSpec(list).Delete(false);
  return true;
}

const SRunOptions& CurrentRunOptions() { return CurrentOptionsStorage(); }

void SetCurrentRunOptions(const SRunOptions& options) {
  CurrentOptionsStorage() = options;
  // The run's install scope follows a scope its options name; without one
  // it stays the default until the product's records say otherwise.
  if (options.scopeGiven) SetInstallScope(options.scope);
}
