/*
 * Reads the reading direction from the language the texts are loaded in and derives the window and
 * message-box flags from it. WithPathsLeftToRight wraps each path in a text between embedding
 * marks. PathSpans picks the paths in three tiers: quoted texts holding a separator; failing
 * those, a one-line text that starts as a path; failing that, each word holding a separator. The
 * spans come back in ascending order without overlap, so the text is rebuilt in one pass.
 */
#include "framework/ui/win32/win32_layout_direction.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/language.h"
#include "framework/string_table.h"

bool RightToLeftLayout() { return IsRightToLeft(StringLanguage()); }

DWORD LayoutExStyle() { return RightToLeftLayout() ? WS_EX_LAYOUTRTL : 0; }

UINT MessageBoxLayoutFlags() { return RightToLeftLayout() ? MB_RTLREADING | MB_RIGHT : 0; }

namespace {

// LEFT-TO-RIGHT EMBEDDING and POP DIRECTIONAL FORMATTING in UTF-8. The
// isolates (U+2066 ...) would be the newer form, but systems before Windows
// 8.1 draw them as boxes.
constexpr char kLeftToRightEmbedding[] = "\xE2\x80\xAA";
constexpr char kPopDirectional[] = "\xE2\x80\xAC";

bool HoldsSeparator(std::string_view span) {
  return span.find_first_of("\\/") != std::string_view::npos;
}

// The spans (start, length) of `text` that are paths.
std::vector<std::pair<size_t, size_t>> PathSpans(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> spans;
  // Quotes pair up from the left. In "\"a\" \"C:\\b\"" the pair around a holds no separator, and
  // the next pair gives span (5, 4). An unmatched last quote ends the search.
  for (size_t open = text.find('"'); open != std::string::npos;) {
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string_view inner(text.data() + open + 1, close - open - 1);
    if (HoldsSeparator(inner)) spans.emplace_back(open + 1, inner.size());
    open = text.find('"', close + 1);
  }
  if (!spans.empty()) return spans;
  // A path with spaces that fills the whole text ("C:\Program Files\Demo")
  // is one span, not a span per word.
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return spans;
  // first is found, so last is too, and trimmed holds at least one character for trimmed[0].
  const std::string_view trimmed(text.data() + first, last - first + 1);
  const bool oneLine = trimmed.find_first_of("\r\n") == std::string_view::npos;
  // A leading slash, or a drive form such as "C:\" or "D:/", counts as the start of a path.
  const bool startsAsPath = trimmed[0] == '\\' || trimmed[0] == '/' ||
                            (trimmed.size() >= 3 && trimmed[1] == ':' &&
                             (trimmed[2] == '\\' || trimmed[2] == '/'));
  if (oneLine && startsAsPath) {
    spans.emplace_back(first, trimmed.size());
    return spans;
  }
  // Words split at each single blank, so two blanks in a row give an empty word, which holds no
  // separator and is skipped.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find_first_of(" \r\n\t", at);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (HoldsSeparator(std::string_view(text.data() + at, stop - at))) {
      spans.emplace_back(at, stop - at);
    }
    at = stop + 1;
  }
  return spans;
}

}  // namespace

SString WithPathsLeftToRight(const SString& text) {
  const std::string whole(text.c_str(), static_cast<size_t>(text.GetLength()));
  const auto spans = PathSpans(whole);
  if (spans.empty()) return text;
  std::string out;
  size_t done = 0;
  // Spans ascend, so start is never below done and each gap is copied once.
  for (const auto& [start, length] : spans) {
    out.append(whole, done, start - done);
    out += kLeftToRightEmbedding;
    out.append(whole, start, length);
    out += kPopDirectional;
    done = start + length;
  }
  out.append(whole, done, std::string::npos);
  return SString(out.c_str());
}
