#include "install/adler32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Adds a run of at most kMaxRun bytes to sums below kBase, without reducing.
void AddRun(uint32_t* s1Out, uint32_t* s2Out, const uint8_t* p, size_t run) {
  uint32_t s1 = *s1Out;
  uint32_t s2 = *s2Out;
#if defined(__SSE2__)
  // Sixteen bytes at a time: s1 grows by their sum, s2 by 16 times s1
  // before them plus the bytes weighted 16, 15, ..., 1.
  const size_t blocks = run / 16;
  if (blocks > 0) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i vs1 = zero;      // byte sums so far (two 64-bit lanes)
    __m128i vprefix = zero;  // the sum over blocks of the byte sums before them
    __m128i vs2 = zero;      // weighted sums (four 32-bit lanes)
    for (size_t i = 0; i < blocks; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      vprefix = _mm_add_epi64(vprefix, vs1);
      vs1 = _mm_add_epi64(vs1, _mm_sad_epu8(v, zero));
      vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
      vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
    }
    uint64_t lanes64[2];
    uint32_t lanes32[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes64), vs1);
    const uint64_t sum = lanes64[0] + lanes64[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes64), vprefix);
    const uint64_t prefix = lanes64[0] + lanes64[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes32), vs2);
    const uint64_t weighted = static_cast<uint64_t>(lanes32[0]) + lanes32[1] + lanes32[2] + lanes32[3];
    const uint64_t s2Wide = s2 + 16 * blocks * static_cast<uint64_t>(s1) + 16 * prefix + weighted;
    s1 = static_cast<uint32_t>((s1 + sum) % kBase);
    s2 = static_cast<uint32_t>(s2Wide % kBase);
    p += 16 * blocks;
    run -= 16 * blocks;
  }
#endif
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
  *s1Out = s1;
  *s2Out = s2;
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
    const size_t run = count < kMaxRun ? count : kMaxRun;
    AddRun(&s1, &s2, p, run);
    p += run;
    count -= run;
    s1 %= kBase;
    s2 %= kBase;
  }
  if (s1 == 0) s1 = kBase;
  if (s2 == 0) s2 = kBase;
  return (s2 << 16) | s1;
}
