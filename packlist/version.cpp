/*
 * Converts between version text and the packed-BCD SVersion. VersionFromText skips white space and
 * packs up to two digits each for the major and minor parts into the top two bytes. VersionToText
 * decodes those two bytes back into decimal text.
 */
#include "packlist/version.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One or two decimal digits as a BCD byte; advances `p` past them.
uint32_t ReadBcdByte(const char*& p) {
  uint32_t value = static_cast<uint32_t>(*p++ - '0');
  // A second digit shifts the first into the high nibble, so "12" gives (1 << 4) | 2 = 0x12; any
  // third digit is left for the caller.
  if (IsDigit(*p)) value = (value << 4) | static_cast<uint32_t>(*p++ - '0');
  return value;
}

uint32_t DecodeBcd(uint32_t byte) { return (byte >> 4) * 10u + (byte & 0x0Fu); }

}  // namespace

SString VersionToText(SVersion version) {
  return SString::FromUInt(DecodeBcd(version >> 24)) + "." +
         SString::FromUInt(DecodeBcd((version >> 16) & 0xFFu));
}

SVersion VersionFromText(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (!IsDigit(*p)) return 0;
  uint32_t major = ReadBcdByte(p);
  uint32_t minor = 0;
  // Requiring a digit after the dot keeps "1." and "1.x" at minor 0.
  if (p[0] == '.' && IsDigit(p[1])) {
    ++p;
    minor = ReadBcdByte(p);
  }
  return (major << 24) | (minor << 16);
}
