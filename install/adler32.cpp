#include "install/adler32.h"

namespace {

constexpr uint32_t kBase = 65521;
// The most bytes that can be summed before s2 could overflow 32 bits, with
// both sums starting below kBase (the same bound zlib uses).
constexpr size_t kMaxRun = 5552;

// The rule itself, one byte at a time.
uint32_t SlowAdler(uint32_t s1, uint32_t s2, const uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    s1 += p[i];
    if (s1 > kBase) s1 -= kBase;
    s2 += s1;
    if (s2 > kBase) s2 -= kBase;
  }
  return (s2 << 16) | s1;
}

}  // namespace

uint32_t ArchiveAdler32(uint32_t value, const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t s1 = value & 0xFFFF;
  uint32_t s2 = value >> 16;
  if (count == 0) return value;
  // After one byte, both sums lie in 1..65521 and are congruent to the true
  // sums modulo 65521. So for any start in range, the result is the true sum
  // modulo 65521 with 0 written as 65521, and the sums can be reduced lazily.
  // Starts out of that range (s1 of 0 or above 65521, s2 above 65521) follow
  // the rule byte by byte.
  if (s1 == 0 || s1 > kBase || s2 > kBase) return SlowAdler(s1, s2, p, count);
  if (s2 == kBase) s2 = 0;
  if (s1 == kBase) s1 = 0;
  while (count > 0) {
    size_t run = count < kMaxRun ? count : kMaxRun;
    count -= run;
    while (run >= 8) {
      s1 += p[0]; s2 += s1;
      s1 += p[1]; s2 += s1;
      s1 += p[2]; s2 += s1;
      s1 += p[3]; s2 += s1;
      s1 += p[4]; s2 += s1;
      s1 += p[5]; s2 += s1;
      s1 += p[6]; s2 += s1;
      s1 += p[7]; s2 += s1;
      p += 8;
      run -= 8;
    }
    while (run > 0) {
      s1 += *p++;
      s2 += s1;
      --run;
    }
    s1 %= kBase;
    s2 %= kBase;
  }
  if (s1 == 0) s1 = kBase;
  if (s2 == 0) s2 = kBase;
  return (s2 << 16) | s1;
}
