/*
 * Reads a product file's text one line at a time into an SProductFile and stops at the first
 * faulty line, recording that line's number, a string-table message id and a detail in
 * SProductFileError. ParseProductFile splits the text on '\n' and refuses any line holding a NUL.
 * Each other line goes to SProductFileParser::Line, which sends fileset lines to FileSet and puts
 * every other key into its SProductFile field. Finish must come after all lines: it uses the keys
 * Line recorded in m_seen to check the required ones. ProductFileErrorText turns the recorded
 * error into text.
 */
#include "tools/pkatool/product_file.h"

#include <cctype>
#include <set>

#include "framework/sstring.h"
#include "install/signature.h"
#include "packlist/pack_entry.h"
#include "packlist/version.h"
#include "string_ids.h"

namespace pkatool {
namespace {

// Upper bound used by IsReleaseCode: 64 characters pass, 65 are refused.
constexpr size_t kMaxCodeLength = 64;

// Blanks and tabs go from both ends, and a carriage return only from the end, so a "\r\n" line
// ending leaves no '\r' behind: "  name: x \r" becomes "name: x".
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A value that goes into pack list text and manifests as it is.
bool IsPlainValue(std::string_view text) {
  // Refuses control bytes, DEL, double quote and angle brackets; bytes 0x80 and above pass.
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '"' || c == '<' || c == '>') return false;
  }
  return true;
}

// One or two digits, optionally "." and one or two digits.
bool IsVersionText(std::string_view text) {
  // Counts up to three digits, so a run of three still fails the one-or-two check: "100.1" stops
  // at n=3 and is refused, "1.20" passes, and "1.2.3" fails because text remains after "1.2".
  auto digits = [&](size_t* i) {
    size_t n = 0;
    while (*i < text.size() && std::isdigit(static_cast<unsigned char>(text[*i])) && n < 3) {
      ++*i;
      ++n;
    }
    return n >= 1 && n <= 2;
  };
  size_t i = 0;
  if (!digits(&i)) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  return digits(&i) && i == text.size();
}

// Splits a fileset line's value into words; a word in double quotes may
// hold blanks (the quotes are dropped), and name="value" keeps its quotes
// out of the value too. False on an unpaired quote.
bool SplitWords(std::string_view text, std::vector<std::string>* words) {
  size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return true;
    std::string word;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      // A quote opens a span up to the next quote, blanks included. The span is appended without
      // its quotes and the word goes on after the closing quote, so name="Extra tools" becomes
      // name=Extra tools. An empty "" gives an empty word, which FileSet checks for.
      if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        word.append(text.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        word += text[i++];
      }
    }
    words->push_back(word);
  }
}

// Whether `path` names an item below the product file's folder by a
// relative path: not absolute (no leading separator, no drive), no ".."
// step, and at least one step that is not "." (so never the product file's
// own folder, which holds the product file and perhaps the private key).
// Both separators count: a product file is read the same way on every
// system.
bool IsBelowProductFolder(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  // A second character ':' is taken as a drive, as in "C:x".
  if (path.size() > 1 && path[1] == ':') return false;
  bool named = false;
  size_t start = 0;
  // The loop uses <= so that the step after the last separator is examined too; "./." gives only
  // "." steps and is refused, while "a//b/" passes, because empty steps neither count nor fail.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (step == "..") return false;
    if (!step.empty() && step != ".") named = true;
    start = end + 1;
  }
  return named;
}

// Fills one SProductFile across calls; m_line is the number of the line being read and is copied
// into any error.
class SProductFileParser {
 public:
  SProductFileParser(SProductFile* product, SProductFileError* error)
      : m_product(product), m_error(error) {}

  // Always returns false, so callers can return it directly.
  bool Fail(int messageId, std::string_view detail) {
    m_error->line = m_line;
    m_error->messageId = messageId;
    m_error->detail = std::string(detail);
    return false;
  }

  bool Line(int number, std::string_view line) {
    m_line = number;
    line = Trim(line);
    if (line.empty() || line.front() == '#') return true;
    const size_t colon = line.find(':');
    // Only the first colon splits, so a value may hold colons, as a pubkey does.
    if (colon == std::string_view::npos || colon == 0) {
      return Fail(kStrProductNotKeyValue, line.substr(0, 40));
    }
    const std::string key(Trim(line.substr(0, colon)));
    const std::string_view value = Trim(line.substr(colon + 1));
    // Fileset lines skip m_seen because they may repeat.
    if (key == "fileset") return FileSet(value);
    std::string* field = Field(key);
    if (field == nullptr) return Fail(kStrProductUnknownKey, key);
    // The unknown-key check comes first, so an unknown key is never reported as repeated; a
    // repeated key is refused even when its value is empty.
    if (!m_seen.insert(key).second) return Fail(kStrProductRepeatedKey, key);
    if (value.empty()) return Fail(kStrProductEmptyValue, key);
    if (!IsPlainValue(value)) return Fail(kStrProductBadValue, key);
    *field = std::string(value);
    // The field is already set, but a failure ends the parse anyway.
    if (key == "code" && !IsReleaseCode(value)) return Fail(kStrProductBadCode, value);
    // install_code is checked with IsSafeEntryName instead of IsReleaseCode; the test shows "CON"
    // refused.
    if (key == "install_code" && !IsSafeEntryName(SString(field->c_str()))) {
      return Fail(kStrProductBadCode, value);
    }
    if (key == "version") {
      if (!IsVersionText(value)) return Fail(kStrBadVersion, value);
      m_product->version = VersionFromText(field->c_str());
    }
    if (key == "pubkey") {
      SPublicKey parsed;
      // The parsed key is dropped; only the text is kept in pubkey.
      if (!ParsePublicKey(SString(field->c_str()), &parsed)) return Fail(kStrProductBadPubkey, "");
    }
    return true;
  }

  bool Finish() {
    m_line = 0;
    for (const char* key : {"code", "name", "version"}) {
      if (m_seen.count(key) == 0) return Fail(kStrProductMissingKey, key);
    }
    if (m_product->filesets.empty()) return Fail(kStrProductMissingKey, "fileset");
    return true;
  }

 private:
  // Returns null for any other key; fileset never reaches here.
  std::string* Field(const std::string& key) {
    if (key == "code") return &m_product->code;
    if (key == "name") return &m_product->name;
    if (key == "version") return &m_product->versionText;
    if (key == "install_name") return &m_product->installName;
    if (key == "install_code") return &m_product->installCode;
    if (key == "publisher") return &m_product->publisher;
    if (key == "pubkey") return &m_product->pubkey;
    return nullptr;
  }

  bool FileSet(std::string_view value) {
    // Unlike IsPlainValue, this check lets double quotes through because they delimit words.
    for (char c : value) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F || c == '<' || c == '>') return Fail(kStrProductBadValue, "fileset");
    }
    std::vector<std::string> words;
    if (!SplitWords(value, &words) || words.size() < 2) return Fail(kStrProductBadFileSet, "");
    SProductFileSet set;
    set.line = m_line;
    set.code = words[0];
    set.folder = words[1];
    if (!IsReleaseCode(set.code)) return Fail(kStrProductBadCode, set.code);
    if (set.folder.empty()) return Fail(kStrProductNoFolder, set.code);
    if (!IsBelowProductFolder(set.folder)) return Fail(kStrProductFolderNotBelow, set.folder);
    for (const SProductFileSet& other : m_product->filesets) {
      if (other.code == set.code) return Fail(kStrProductDuplicateFileSet, set.code);
    }
    std::set<std::string> attributes;
    // Attributes start at the third word. The name is the text before '=' (or the whole word), and
    // a repeat is caught before the name's meaning is checked. Flags must be bare, and valued
    // attributes need a non-empty value, so "optional=yes" and "overlay=" fall through to the
    // bad-attribute branch.
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& word = words[i];
      const size_t eq = word.find('=');
      const std::string name = word.substr(0, eq);
      if (!attributes.insert(name).second) return Fail(kStrProductRepeatedKey, name);
      const bool valued = eq != std::string::npos;
      if (name == "optional" && !valued) {
        set.optional = true;
      } else if (name == "default" && !valued) {
        set.isDefault = true;
      } else if (name == "name" && valued && eq + 1 < word.size()) {
        set.name = word.substr(eq + 1);
      } else if (name == "grp" && valued && eq + 1 < word.size()) {
        set.group = word.substr(eq + 1);
      } else if (name == "overlay" && valued && eq + 1 < word.size()) {
        set.overlay = word.substr(eq + 1);
      } else {
        return Fail(kStrProductBadAttribute, word);
      }
    }
    if (!set.overlay.empty() && !IsBelowProductFolder(set.overlay)) {
      return Fail(kStrProductOverlayNotBelow, set.overlay);
    }
    // The name falls back to the code.
    if (set.name.empty()) set.name = set.code;
    m_product->filesets.push_back(set);
    return true;
  }

  SProductFile* m_product;
  SProductFileError* m_error;
  // Holds only single-use keys.
  std::set<std::string> m_seen;
  int m_line = 0;
};

}  // namespace

bool IsReleaseCode(std::string_view code) {
  if (code.empty() || code.size() > kMaxCodeLength || code.front() == '.') return false;
  for (char c : code) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
      return false;
    }
  }
  return true;
}

bool ParseProductFile(std::string_view text, SProductFile* product, SProductFileError* error) {
  *product = SProductFile();
  *error = SProductFileError();
  SProductFileParser parser(product, error);
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without '\n' is still read; a final '\n' adds no extra empty line, because the
    // loop ends when the text is empty.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find('\0') != std::string_view::npos) {
      // The empty line only sets the line number, so the NUL error names that line.
      parser.Line(++number, "");
      return parser.Fail(kStrProductBadValue, "NUL");
    }
    if (!parser.Line(++number, line)) return false;
  }
  return parser.Finish();
}

// The detail is first substituted into the message, and the result is then wrapped with the path,
// plus the line number unless it is 0.
std::string ProductFileErrorText(const std::string& path, const SProductFileError& error) {
  const SString message =
      SString::Substitute(SString(error.messageId), SString(error.detail.c_str()));
  if (error.line == 0) {
    return SString::Substitute(SString(kStrProductFileFault), SString(path.c_str()), message).c_str();
  }
  return SString::Substitute(SString(kStrProductFileLineFault), SString(path.c_str()),
                             SString::FromInt(error.line), message)
      .c_str();
}

}  // namespace pkatool
