// pkatool desc: a product description naming fileset archives.
//
// The installer reads the product element (code, name, version, install
// code and name, internet, listsrc) and then one fileset element per
// component; each names its archive by code, which the installer looks for
// beside the description (or in its "pka" folder) as the code followed by
// ".pka".
#include <string>
#include <vector>

#include "framework/stream.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/version.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/pkatool.h"
#include "string_ids.h"

namespace pkatool {
namespace {

// One positional archive, together with the per-fileset options that follow it on the command
// line.
struct FileSetChoice {
  std::string archive;
  bool optional = false;
  bool isDefault = false;
  std::string group;
};

// Appends ` name="value"`, with the value escaped by AppendEscapedValue; for example, "code" and
// ab give ` code="ab"`.
void AddValue(std::string* line, const char* name, const std::string& value) {
  *line += ' ';
  *line += name;
  *line += "=\"";
  AppendEscapedValue(line, value.data(), static_cast<int>(value.size()));
  *line += '"';
}

}  // namespace

int RunDesc(const ParsedArgs& args, std::ostream& /*out*/, std::ostream& err) {
  // Fileset options belong to the archive named before them.
  std::vector<FileSetChoice> choices;
  // Items are walked in command-line order, and each positional argument starts a new choice.
  for (const Arg& a : args.items()) {
    if (a.option.empty()) {
      FileSetChoice choice;
      choice.archive = a.value;
      choices.push_back(choice);
      continue;
    }
    // Product-wide options such as --code, --version and -o are read later through Value and Has,
    // so they are passed over here.
    const bool perFileSet = a.option == "--optional" || a.option == "--default" || a.option == "--grp";
    if (!perFileSet) continue;
    // A fileset option that comes before any archive has nothing to attach to; "desc --optional
    // a.pka" is a usage error.
    if (choices.empty()) {
      Say(err, kStrPkatoolWrongArguments, "desc");
      return kExitUsage;
    }
    if (a.option == "--optional") choices.back().optional = true;
    if (a.option == "--default") choices.back().isDefault = true;
    // Repeating --grp keeps the last group given for that archive.
    if (a.option == "--grp") choices.back().group = a.value;
  }
  if (choices.empty()) {
    Say(err, kStrPkatoolWrongArguments, "desc");
    return kExitUsage;
  }
  uint32_t version = 0;
  // Value gives "" when --version is absent, and ParseVersionArgument rejects text that does not
  // start with a digit, so a missing version is a usage error.
  if (!ParseVersionArgument(args.Value("--version"), &version)) {
    Say(err, kStrBadVersion, args.Value("--version").c_str());
    return kExitUsage;
  }
  const std::string internet = args.Value("--internet");
  // When --internet is given, its value must be exactly "yes" or "no".
  if (args.Has("--internet") && internet != "yes" && internet != "no") {
    Say(err, kStrBadInternet, internet.c_str());
    return kExitUsage;
  }

  std::string text = "<product";
  // Code and name are always written, as empty values when their options are absent; the install,
  // internet and listsrc attributes appear only when given.
  AddValue(&text, "code", args.Value("--code"));
  AddValue(&text, "name", args.Value("--name"));
  AddValue(&text, "version", VersionToText(version).c_str());
  if (args.Has("--install-code")) AddValue(&text, "install_code", args.Value("--install-code"));
  if (args.Has("--install-name")) AddValue(&text, "install_name", args.Value("--install-name"));
  if (args.Has("--internet")) AddValue(&text, "internet", internet);
  if (args.Has("--listsrc")) AddValue(&text, "listsrc", args.Value("--listsrc"));
  text += ">\r\n";
  for (const FileSetChoice& choice : choices) {
    SFileSet set;
    // Each fileset's code, name and version come from the archive itself, and an unreadable
    // archive stops the command before anything is written.
    if (!set.ReadArchiveFileSet(SString(choice.archive.c_str()))) {
      Say(err, kStrNotAnArchive, choice.archive.c_str());
      return kExitFailure;
    }
    text += "\t<fileset";
    AddValue(&text, "code", set.code.c_str());
    AddValue(&text, "name", set.name.c_str());
    AddValue(&text, "version", VersionToText(set.version).c_str());
    // These are bare attributes with no value.
    if (choice.optional) text += " optional";
    if (choice.isDefault) text += " default";
    if (!choice.group.empty()) AddValue(&text, "grp", choice.group);
    text += ">\r\n\t</fileset>\r\n";
  }
  text += "</product>\r\n";
  // The product text is declared as UTF-8 only when it is UTF-8 (see DeclaredListText).
  text = DeclaredListText(std::move(text));

  const SString path = args.Value("-o").c_str();
  SFileStream stream;
  // A failure reported only when the stream closes still counts as a failed write.
  if (!stream.Open(path, SFileStream::kWrite) ||
      !stream.Write(text.data(), static_cast<int64_t>(text.size())) || !stream.Close()) {
    Say(err, kStrCannotWrite, path);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace pkatool
