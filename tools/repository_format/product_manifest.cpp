/*
 * Parses a manifest line by line: each line is trimmed, skipped when blank or a comment, split at
 * its first colon, and its value checked with the text rules before it is stored. Flags catch a
 * repeated single-use key on its own line, while archive lines append in order. The output is
 * reset first and filled as lines pass, so a failed parse can leave part of a manifest in it.
 */
#include "tools/repository_format/product_manifest.h"

#include "tools/repository_format/text_rules.h"

namespace pkgserver {
namespace {

// Strips blanks and tabs at both ends and a trailing CR, so files with CR LF line ends parse like
// files with LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A line of 0 drops the "line N: " prefix; the result is always false, so callers can return it
// directly.
bool Fail(std::string* error, int line, const std::string& what) {
  *error = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + what;
  return false;
}

}  // namespace

bool IsProductManifestName(std::string_view fileName) {
  constexpr std::string_view kExtension = ".txt";
  // Needs at least one byte before ".txt" and matches case-sensitively: "a.txt" passes, ".txt" and
  // "a.TXT" fail.
  return fileName.size() > kExtension.size() && fileName.front() != '.' &&
         fileName.substr(fileName.size() - kExtension.size()) == kExtension;
}

bool ParseProductManifest(std::string_view text, SProductManifest* manifest, std::string* error) {
  *manifest = SProductManifest();
  bool hasCode = false, hasName = false, hasVersion = false, hasAttrs = false;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    // Without another newline the rest is the last line; a final newline adds no empty line.
    // Skipped lines still count toward line numbers.
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;

    // Only the first colon splits, so "name: A: B" gives the name "A: B".
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(error, lineNumber, "expected \"key: value\"");
    const std::string key(Trim(line.substr(0, colon)));
    const std::string_view value = Trim(line.substr(colon + 1));

    if (key == "code") {
      if (hasCode) return Fail(error, lineNumber, "code given twice");
      if (!IsProductCode(value)) return Fail(error, lineNumber, "the code is not a usable name");
      manifest->code = value;
      hasCode = true;
    } else if (key == "name") {
      if (hasName) return Fail(error, lineNumber, "name given twice");
      if (value.empty() || !IsPlainAttributeValue(value)) {
        return Fail(error, lineNumber, "the name is empty or holds a quote, < or >");
      }
      manifest->name = value;
      hasName = true;
    } else if (key == "version") {
      if (hasVersion) return Fail(error, lineNumber, "version given twice");
      if (!IsVersionText(value)) return Fail(error, lineNumber, "the version is not major.minor");
      manifest->version = value;
      hasVersion = true;
    } else if (key == "attrs") {
      if (hasAttrs) return Fail(error, lineNumber, "attrs given twice");
      if (!IsAttributeText(value)) {
        return Fail(error, lineNumber, "attrs hold < or >, a control byte or an unpaired quote");
      }
      manifest->attributes = value;
      hasAttrs = true;
    } else if (key == "archive") {
      // The stem ends at the first blank or tab: "core optional" gives the stem "core" and the
      // text "optional".
      const size_t blank = value.find_first_of(" \t");
      const std::string_view stem = value.substr(0, blank);
      const std::string_view rest =
          blank == std::string_view::npos ? std::string_view() : Trim(value.substr(blank));
      if (!IsArchiveStem(stem)) return Fail(error, lineNumber, "not an archive name");
      if (!IsAttributeText(rest)) {
        return Fail(error, lineNumber,
                    "archive text holds < or >, a control byte or an unpaired quote");
      }
      manifest->archives.push_back({std::string(stem), std::string(rest)});
    } else {
      // The key goes through ForLog, so control bytes in it show as %XX.
      return Fail(error, lineNumber, "unknown key \"" + ForLog(key) + "\"");
    }
  }
  // These errors carry no line number; attrs and archive lines may both be absent.
  if (!hasCode) return Fail(error, 0, "no code");
  if (!hasName) return Fail(error, 0, "no name");
  if (!hasVersion) return Fail(error, 0, "no version");
  return true;
}

}  // namespace pkgserver
