/*
 * Checks and converts text between its two forms: list text that declares UTF-8 with a leading
 * mark, and older 8-bit text, turned into UTF-8 one byte per character. DecodeListText picks the
 * path by the mark alone: marked text goes through IsValidUtf8 and is kept as it is, and unmarked
 * text goes through the per-platform AnsiToUtf8. On Linux that is Windows1252ToUtf8, which builds
 * its output with AppendUtf8.
 */
#include "framework/text_encoding.h"

#include <cstdint>

namespace {

// Appends the code point `c` (at most U+FFFF here) as UTF-8.
void AppendUtf8(uint32_t c, std::string* out) {
  // Input is at most U+FFFF, so three bytes are enough. For example, 0xE9 takes the two-byte
  // branch: 0xC0|(0xE9>>6) gives C3 and 0x80|(0xE9&0x3F) gives A9.
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Windows-1252's characters for the bytes 0x80 to 0x9F; the bytes above map
// to the code points of the same number (as in ISO 8859-1).
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool HasUtf8ByteOrderMark(std::string_view text) {
  return text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark;
}

bool IsValidUtf8(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // `least` is the smallest code point that needs this length; a smaller result is an overlong
    // form.
    size_t length = 0;
    uint32_t c = 0;
    uint32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
      length = 2, c = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, c = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, c = b & 0x07u, least = 0x10000;
    } else {
      return false;  // a continuation byte without a lead, or 0xF8 and above
    }
    // A lead byte whose sequence runs past the end is refused before any byte beyond the text is
    // read.
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(next)) return false;
      c = (c << 6) | (next & 0x3Fu);
    }
    // The overlong check works on the assembled value. For example, C0 AF builds 0x2F, which is
    // below 0x80, so it is refused.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // Only 0x80 to 0x9F need the table; every other byte is its own code point.
    if (b >= 0x80 && b < 0xA0) {
      AppendUtf8(kWindows1252High[b - 0x80], &out);
    } else {
      AppendUtf8(b, &out);
    }
  }
  return out;
}

bool DecodeListText(std::string_view bytes, std::string* utf8) {
  utf8->clear();
  // Unmarked text cannot fail, since every byte maps to some character.
  if (!HasUtf8ByteOrderMark(bytes)) {
    *utf8 = AnsiToUtf8(bytes);
    return true;
  }
  const std::string_view text = bytes.substr(kUtf8ByteOrderMark.size());
  // `utf8` was cleared above, so a refused list leaves it empty.
  if (!IsValidUtf8(text)) return false;
  utf8->assign(text);
  return true;
}
