/*
 * Checks texts byte by byte with ASCII-only helpers: bytes from 0x80 up pass the checks that
 * refuse only control bytes and markup, but fail the character lists of stems, hosts and URL
 * paths. Product codes stack several of these rules with the pack list's IsSafeEntryName, and
 * ForLog alone rewrites text rather than judging it.
 */
#include "tools/repository_format/text_rules.h"

#include "framework/sstring.h"
#include "packlist/pack_entry.h"

namespace pkgserver {
namespace {

// Tab counts as a control byte, so no checked value may hold one.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Up to `max` digits at `text`; returns how many (0 when none).
size_t Digits(std::string_view text, size_t from, size_t max) {
  // Stops at `max`: for "123" with max 2 it returns 2, and callers then refuse the third digit.
  size_t n = 0;
  while (from + n < text.size() && n < max && IsDigit(text[from + n])) ++n;
  return n;
}

constexpr size_t kMaxLoggedBytes = 200;
constexpr size_t kMaxHostNameBytes = 255;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, with or without an
// extension: Windows opens the device instead of a file of that name.
bool IsWindowsDeviceName(std::string_view name) {
  // Only the part before the first dot counts, uppercased: "nul.txt" and "Con" match, "COM10" and
  // "COM0" do not.
  std::string base;
  for (char c : name.substr(0, name.find('.'))) base += Upper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

bool IsPlainAttributeValue(std::string_view text) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsControl(c) || c == '"' || c == '<' || c == '>') return false;
  }
  return true;
}

bool IsAttributeText(std::string_view text) {
  // Only the number of quotes is checked, not where they stand: a="b" passes, a="b fails, and
  // empty text passes.
  int quotes = 0;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsControl(c) || c == '<' || c == '>') return false;
    if (c == '"') ++quotes;
  }
  return quotes % 2 == 0;
}

bool IsArchiveStem(std::string_view stem) {
  if (stem.empty() || stem.size() > 200 || stem[0] == '.') return false;
  for (char c : stem) {
    if (!IsAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

bool IsProductCode(std::string_view code) {
  if (code.empty() || code.size() > 200 || !IsPlainAttributeValue(code)) return false;
  if (IsWindowsDeviceName(code) || code.back() == '.' || code.back() == ' ') return false;
  return IsSafeEntryName(SString(code.data(), static_cast<int>(code.size())));
}

bool IsVersionText(std::string_view text) {
  // "1" ends after the major; "10.25" spans 2 + 1 + 2 = 5 bytes, the whole text; "1.", "123" and
  // "1.2.3" fail.
  const size_t major = Digits(text, 0, 2);
  if (major == 0) return false;
  if (major == text.size()) return true;
  if (text[major] != '.') return false;
  const size_t minor = Digits(text, major + 1, 2);
  return minor > 0 && major + 1 + minor == text.size();
}

bool IsHostText(std::string_view host) {
  size_t i = 0;
  // Inside the brackets only hex digits, ":" and "." are allowed; "[]" is refused, and i then
  // moves past "]".
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (i = 1; i < close; ++i) {
      const char c = host[i];
      if (!IsDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' &&
          c != '.') {
        return false;
      }
    }
    i = close + 1;
  } else {
    while (i < host.size() && (IsAlnum(host[i]) || host[i] == '.' || host[i] == '-')) ++i;
    if (i == 0) return false;
  }
  // The name (or bracketed address) is bounded whether a port follows or
  // not: the whole value is written into every fileset of a list.
  if (i > kMaxHostNameBytes) return false;
  if (i == host.size()) return true;
  if (host[i] != ':') return false;
  // One to five digits must end the text: "example.org:8080" passes, while "host:" and
  // "host:123456" fail.
  const size_t port = Digits(host, i + 1, 5);
  return port > 0 && i + 1 + port == host.size();
}

bool IsUrlPath(std::string_view path) {
  // Capped at 1024 bytes; "%", "?" and "#" are not in the list, so escapes and queries fail.
  if (path.empty() || path[0] != '/' || path.size() > 1024) return false;
  for (char c : path) {
    if (!IsAlnum(c) && c != '/' && c != '.' && c != '_' && c != '~' && c != '-') return false;
  }
  return true;
}

std::string ForLog(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The cut comes before escaping, so the output is at most 600 bytes plus "...".
  const size_t n = text.size() < kMaxLoggedBytes ? text.size() : kMaxLoggedBytes;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The space and "%" itself are escaped too, so "a b" becomes "a%20b" and the output stays one
    // token.
    if (c <= 0x20 || c >= 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (n < text.size()) out += "...";
  return out;
}

}  // namespace pkgserver
