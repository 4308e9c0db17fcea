/*
 * Two separate checks on host text: one parses an exact dotted quad digit by digit into a number,
 * the other looks only at the last label to tell a number-like name from a real one.
 */
#include "net/ipv4_address.h"

#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool ParseDottedQuad(const char* text, uint32_t* address) {
  uint32_t result = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    if (!IsDigit(*p)) return false;
    // "0" alone, never "01": a leading zero means octal to some readers.
    if (*p == '0' && IsDigit(p[1])) return false;
    uint32_t value = 0;
    int digits = 0;
    while (IsDigit(*p)) {
      value = value * 10 + static_cast<uint32_t>(*p++ - '0');
      // Checked after each digit, so "1.2.3.1000" fails at its fourth digit, before the value can
      // grow further.
      if (++digits > 3 || value > 255) return false;
    }
    result = (result << 8) | value;
  }
  // Anything after the fourth part, such as a trailing dot or blank, fails.
  if (*p != '\0') return false;
  *address = result;
  return true;
}

bool LooksLikeNumericHost(const char* host) {
  size_t end = std::strlen(host);
  if (end > 0 && host[end - 1] == '.') --end;
  size_t begin = end;
  while (begin > 0 && host[begin - 1] != '.') --begin;
  // An empty last label, as in "" or "a..", is not numeric.
  if (begin == end) return false;
  bool allDigits = true;
  for (size_t i = begin; i < end; ++i) allDigits = allDigits && IsDigit(host[i]);
  if (allDigits) return true;
  if (end - begin >= 2 && host[begin] == '0' && (host[begin + 1] == 'x' || host[begin + 1] == 'X')) {
    for (size_t i = begin + 2; i < end; ++i) {
      if (!IsHexDigit(host[i])) return false;
    }
    return true;
  }
  return false;
}
