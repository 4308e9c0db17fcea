// The commands of pkatool and what they share: the table that says what
// each command's line may hold, the parsed command line and message output.
#ifndef ORVA_TOOLS_PKATOOL_COMMANDS_H_
#define ORVA_TOOLS_PKATOOL_COMMANDS_H_

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "framework/sstring.h"
#include "framework/stream.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "packlist/file_set.h"

namespace pkatool {

// One command-line item: an option with its value (empty for a flag), or a
// positional argument (empty `option`). Kept in order, because desc attaches
// options to the fileset before them.
struct Arg {
  std::string option;
  std::string value;
};

class ParsedArgs;

// One command: its name, its help text, the options it knows, how many
// positional arguments it takes and what runs it. Run() parses the line,
// answers --help, checks the positional count and the required options, and
// only then calls `run`.
struct Command {
  static constexpr size_t kAnyCount = static_cast<size_t>(-1);

  const char* name;
  int helpId;                          // string-table text printed for --help
  std::set<std::string> valueOptions;  // "--name value" or "--name=value"
  std::set<std::string> flagOptions;   // no value
  std::vector<std::string> required;   // options that must be given
  size_t minPositionals;
  size_t maxPositionals;  // kAnyCount: no limit
  int (*run)(const ParsedArgs& args, std::ostream& out, std::ostream& err);
};

// The commands, in the order of the usage text.
const std::vector<Command>& Commands();

class ParsedArgs {
 public:
  // Splits `args` (after the command name) by the options `command` knows;
  // "--help" (or "-h") is always known. False (with the message written to
  // `err`) on an unknown option, a value given to a flag or a missing value.
  bool Parse(const Command& command, const std::vector<std::string>& args, std::ostream& err);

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
// A path given on the command line, made absolute against the current
// folder when it is relative ("out" becomes "/cwd/out").
SString AbsoluteArgumentPath(const std::string& path);
// A link's path as a message names it: without the separator a folder's
// path ends in, which would name what the link points at instead.
SString LinkPathForMessage(const SString& path);
// Reads a version given on the command line ("1.0"); false when it does
// not start with a digit.
bool ParseVersionArgument(const std::string& text, uint32_t* version);

// List text as pkatool writes it (a ".desc"): text that is UTF-8 starts
// with the byte-order mark that declares it (kUtf8ByteOrderMark); other text
// (names of an archive packed in another code page) goes undeclared, read in
// the installer's ANSI code page as before.
std::string DeclaredListText(std::string text);

// Reads the overlay file at `path` (pack list text) as UTF-8, the form of
// the names it is matched with (DecodeListText); false when it cannot be
// read or declares UTF-8 and is not.
bool ReadOverlayFile(const SString& path, std::string* text);

// Reads the fileset of the archive at `path` and, when `stream` is given,
// opens the archive for reading its records. False (with the message on
// `err`) when it is not a readable archive.
bool OpenArchive(const std::string& path, SFileSet* set, SFileStream* stream, std::ostream& err);

// A public key file (NAME.pub: one line); false when it holds none.
bool ReadPublicKeyFile(const SString& path, SPublicKey* key);
// A sequence number given on the command line: decimal, no sign.
bool ParseSequenceArgument(const std::string& text, uint64_t* sequence);
// A private key file's text, read with a bound.
bool ReadPrivateKeyFile(const SString& path, std::string* privateKey);
// Writes STEM.sig beside the archive at `path`, signed with `privateKey`
// (read from `keyPath`, named in messages); `signer` gets the key's public
// half. `product` (null: none) is the product the manifest names (format
// 2). False, with the message on `err`, when the archive cannot be read or
// signed.
bool SignArchiveFile(const std::string& privateKey, const SString& keyPath, const std::string& path,
                     uint64_t sequence, const SSignedProduct* product, SPublicKey* signer,
                     std::ostream& out, std::ostream& err);

// The handlers, given a command line that Run() has checked against the
// command's entry.
int RunPack(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunList(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunVerify(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunExtract(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunDesc(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunKeygen(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunSign(const ParsedArgs& args, std::ostream& out, std::ostream& err);
// verify with --pub: the records and the signed manifest.
int RunSignedVerify(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunRelease(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunPrune(const ParsedArgs& args, std::ostream& out, std::ostream& err);
// The signed release metadata (metadata_commands.cpp).
int RunRoot(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunMetadata(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunTimestamp(const ParsedArgs& args, std::ostream& out, std::ostream& err);
int RunVerifyMetadata(const ParsedArgs& args, std::ostream& out, std::ostream& err);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_COMMANDS_H_
