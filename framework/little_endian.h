// Little-endian loads and stores of 32- and 64-bit words, whatever the host.
#ifndef ORVA_FRAMEWORK_LITTLE_ENDIAN_H_
#define ORVA_FRAMEWORK_LITTLE_ENDIAN_H_

#include <bit>
#include <cstdint>
#include <cstring>

inline uint64_t Load64LE(const uint8_t* p) {
  // On a little-endian host the bytes are already in order, so one memcpy does the load, and
  // memcpy also avoids an unaligned read.
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  } else {
    // Otherwise the value is built byte by byte, with p[i] landing at bits 8*i: bytes 01 02 03 04
    // 05 06 07 08 give 0x0807060504030201.
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
  }
}

inline void Store64LE(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline uint32_t Load32LE(const uint8_t* p) {
  // Shifts alone give the same result on any host, so no endianness branch is needed: bytes 0x78
  // 0x56 0x34 0x12 give 0x12345678.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void Store32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

#endif  // ORVA_FRAMEWORK_LITTLE_ENDIAN_H_
