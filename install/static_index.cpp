/*
 * Writes and reads the static repository index text in one strict form: a fixed first line, one
 * archive line, then one item line per file, each ended by LF. The writer refuses an empty stem,
 * control bytes in the stem or a path key, a bad item name, a negative length and a repeated path
 * key. The parser reads line by line with NextLine and checks every field. It fills a local index
 * and moves it into the caller's only at the end, so a refused text leaves the caller's index as
 * it was.
 */
#include "install/static_index.h"

#include <set>

namespace {

constexpr std::string_view kFirstLine = "orva-static-index 1";

bool HasLineBreakOrControl(std::string_view text) {
  for (char c : text) {
    // The cast makes bytes above 0x7F count as non-control. Only bytes below 0x20 and DEL are
    // refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Decimal without sign or leading zeros, at most 18 digits (no overflow).
bool ParseLength(std::string_view text, int64_t* value) {
  // The 18-digit cap keeps v * 10 + digit within int64_t, since 999999999999999999 is below
  // INT64_MAX. "0" alone passes, while "01" is refused.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// The next LF-ended line of `text` from `*at`; false when none is left or
// the last line has no LF.
bool NextLine(std::string_view text, size_t* at, std::string_view* line) {
  if (*at >= text.size()) return false;
  const size_t end = text.find('\n', *at);
  if (end == std::string_view::npos) return false;
  *line = text.substr(*at, end - *at);
  *at = end + 1;
  return true;
}

}  // namespace

bool IsStaticItemName(std::string_view name) {
  if (name.size() != 64) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string StaticItemPath(std::string_view name) {
  std::string path = "items/";
  // The first two digits name the folder, for example a name of 64 'a' gives "items/aa/" followed
  // by the name. The name is not checked here.
  path.append(name.substr(0, 2));
  path += '/';
  path.append(name);
  return path;
}

bool WriteStaticIndex(const SStaticIndex& index, std::string* text) {
  if (index.archive.empty() || HasLineBreakOrControl(index.archive)) return false;
  std::string out(kFirstLine);
  out += "\narchive " + index.archive + "\n";
  // The set holds views into the items' own strings, which outlive this call. insert().second
  // being false marks a path key seen before.
  std::set<std::string_view> keys;
  for (const SStaticItem& item : index.items) {
    if (!IsStaticItemName(item.name) || item.length < 0 || item.pathKey.empty() ||
        HasLineBreakOrControl(item.pathKey) || !keys.insert(item.pathKey).second) {
      return false;
    }
    out += "item " + item.name + " " + std::to_string(item.length) + " " + item.pathKey + "\n";
  }
  *text = std::move(out);
  return true;
}

bool ParseStaticIndex(std::string_view text, SStaticIndex* index) {
  if (text.size() > kMaxStaticIndexSize) return false;
  size_t at = 0;
  std::string_view line;
  if (!NextLine(text, &at, &line) || line != kFirstLine) return false;
  // A line of exactly 8 bytes is "archive " with an empty stem.
  if (!NextLine(text, &at, &line) || line.substr(0, 8) != "archive " || line.size() == 8 ||
      HasLineBreakOrControl(line)) {
    return false;
  }
  SStaticIndex read;
  read.archive = std::string(line.substr(8));
  std::set<std::string_view> keys;
  while (NextLine(text, &at, &line)) {
    // "item " NAME " " LENGTH " " PATHKEY
    if (line.substr(0, 5) != "item " || line.size() < 5 + 64 + 1 || line[5 + 64] != ' ' ||
        HasLineBreakOrControl(line)) {
      return false;
    }
    SStaticItem item;
    item.name = std::string(line.substr(5, 64));
    const size_t lengthAt = 5 + 64 + 1;
    // The length runs to the next blank and the key is the rest of the line, so the key may hold
    // blanks.
    const size_t blank = line.find(' ', lengthAt);
    if (!IsStaticItemName(item.name) || blank == std::string_view::npos ||
        !ParseLength(line.substr(lengthAt, blank - lengthAt), &item.length)) {
      return false;
    }
    const std::string_view key = line.substr(blank + 1);
    // These views point into `text`, which lives for the whole call.
    if (key.empty() || !keys.insert(key).second) return false;
    item.pathKey = std::string(key);
    read.items.push_back(std::move(item));
  }
  // NextLine is false both at the end and on a last line without LF. Only in the second case does
  // `at` stop short of the end.
  if (at != text.size()) return false;  // a last line without its LF
  *index = std::move(read);
  return true;
}
