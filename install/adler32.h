// ArchiveAdler32: the checksum of file data stored in pack list archives.
//
// It is Adler-32 with one difference in how a sum is kept in range: a sum is
// reduced only when it exceeds 65521, so a sum of exactly 65521 stays 65521
// where RFC 1950 would make it 0. The stored checksums of every archive were
// computed this way, so the difference matters and must be kept.
#ifndef ORVA_INSTALL_ADLER32_H_
#define ORVA_INSTALL_ADLER32_H_

#include <cstddef>
#include <cstdint>

// The value a checksum starts with.
constexpr uint32_t kArchiveAdlerStart = 1;

// Runs `count` bytes through the checksum `value` (low 16 bits s1, high 16
// bits s2) and returns s2 * 65536 + s1.
uint32_t ArchiveAdler32(uint32_t value, const void* bytes, size_t count);

#endif  // ORVA_INSTALL_ADLER32_H_
