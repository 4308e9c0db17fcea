/*
 * Turns stored archive parts back into payload while checking them. `WritePart` first adds every
 * stored byte to a lane-wise XOR checksum and keeps a raw copy of the last four. It gathers the
 * first eight bytes as key and marker: the key, descrambled from the initial register value,
 * becomes the register, and the marker must then descramble to "deb_". Remaining bytes are
 * descrambled in chunks and passed on four bytes late, so the trailer never reaches the payload.
 * Calls go `BeginPart`, `WritePart` any number of times, then `EndPart`, and a failure stays set
 * until the next `BeginPart`.
 */
#include "install/archive_descrambler.h"

#include <cstring>

#include "framework/little_endian.h"

namespace {
// Payload is descrambled through a buffer of this size, plus the held bytes.
constexpr size_t kChunk = 16384;
}  // namespace

// Gives the same result as XORing byte by byte into lanes. The first loop advances to lane 0. From
// there, every eight bytes cover lanes 0..3 twice, so they are XORed as one 64-bit little-endian
// word and the two halves are folded. For example, bytes 01 02 starting at lane 3 give 0x01000002.
uint32_t AddToPartChecksum(uint32_t sum, unsigned* lane, const uint8_t* p, size_t count) {
  unsigned l = *lane;
  while (count > 0 && l != 0) {
    sum ^= static_cast<uint32_t>(*p++) << (8 * l);
    l = (l + 1) & 3;
    --count;
  }
  // At lane 0, eight bytes fill the four lanes twice.
  uint64_t acc = 0;
  while (count >= 8) {
    acc ^= Load64LE(p);
    p += 8;
    count -= 8;
  }
  sum ^= static_cast<uint32_t>(acc) ^ static_cast<uint32_t>(acc >> 32);
  // Here `l` is 0 unless no bytes were left, so the tail bytes start again at lane 0.
  while (count > 0) {
    sum ^= static_cast<uint32_t>(*p++) << (8 * l);
    l = (l + 1) & 3;
    --count;
  }
  *lane = l;
  return sum;
}

SArchiveDescrambler::SArchiveDescrambler(SByteSink* payload) : m_payload(payload) {}

void SArchiveDescrambler::BeginPart() {
  // `TakeHeaderByte` sets the register again once the eighth byte arrives, so this value matters
  // only until then.
  m_reg.Set(kScrambleInitialValue);
  m_checksum = 0;
  m_lane = 0;
  m_headerCount = 0;
  m_heldCount = 0;
  m_partFailed = false;
}

void SArchiveDescrambler::AddToChecksum(const uint8_t* p, size_t count) {
  // The last four stored bytes: the trailer, once the part has ended.
  if (count >= 4) {
    std::memcpy(m_lastRaw, p + count - 4, 4);
  } else {
    for (size_t i = 0; i < count; ++i) {
      std::memmove(m_lastRaw, m_lastRaw + 1, 3);
      m_lastRaw[3] = p[i];
    }
  }

  m_checksum = AddToPartChecksum(m_checksum, &m_lane, p, count);
}

// The register is reset before descrambling the key, whatever it held before. The key's four bytes
// form the new register value big-endian. A marker mismatch sets `m_partFailed`, which stays set.
bool SArchiveDescrambler::TakeHeaderByte(uint8_t c) {
  m_header[m_headerCount++] = c;
  if (m_headerCount < 8) return true;
  uint8_t key[4];
  m_reg.Set(kScrambleInitialValue);
  for (int i = 0; i < 4; ++i) key[i] = m_reg.DescrambleByte(m_header[i]);
  m_reg.Set((static_cast<uint32_t>(key[0]) << 24) | (static_cast<uint32_t>(key[1]) << 16) |
            (static_cast<uint32_t>(key[2]) << 8) | key[3]);
  for (int i = 0; i < 4; ++i) {
    if (m_reg.DescrambleByte(m_header[4 + i]) != kPartMarker[i]) m_partFailed = true;
  }
  return !m_partFailed;
}

// Each round places the held bytes in front of up to `kChunk` newly descrambled ones and keeps the
// last four back. For example, 4 held plus 5 new makes 9: 5 are delivered and 4 are held. When the
// part ends, the held bytes (the trailer run through the register) are simply dropped; the trailer
// is checked from the raw copy.
bool SArchiveDescrambler::TakePayload(const uint8_t* bytes, size_t count) {
  uint8_t buffer[4 + kChunk];
  while (count > 0) {
    size_t n = count < kChunk ? count : kChunk;
    std::memcpy(buffer, m_held, m_heldCount);
    m_reg.Descramble(bytes, buffer + m_heldCount, n);
    size_t total = m_heldCount + n;
    bytes += n;
    count -= n;
    if (total <= 4) {
      std::memcpy(m_held, buffer, total);
      m_heldCount = static_cast<unsigned>(total);
      continue;
    }
    std::memcpy(m_held, buffer + total - 4, 4);
    m_heldCount = 4;
    if (!DeliverPayload(buffer, total - 4)) {
      m_partFailed = true;
      return false;
    }
  }
  return true;
}

bool SArchiveDescrambler::WritePart(const void* bytes, size_t count) {
  if (m_partFailed) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Checksumming comes before splitting into header and payload because the checksum covers every
  // stored byte, the key and marker included.
  AddToChecksum(p, count);
  while (count > 0 && m_headerCount < 8) {
    --count;
    if (!TakeHeaderByte(*p++)) return false;
  }
  if (count == 0) return true;
  return TakePayload(p, count);
}

bool SArchiveDescrambler::EndPart() {
  // A part shorter than eight bytes never had its key and marker checked.
  if (m_partFailed || m_headerCount < 8) {
    m_partFailed = true;
    return false;
  }
  // The trailer was counted in with the rest; take it out again. The oldest
  // of the last four bytes sat in the lane of the next byte, modulo four.
  uint32_t sum = m_checksum;
  for (unsigned i = 0; i < 4; ++i) {
    // Four bytes back has the same lane modulo four, so the oldest trailer byte sits at lane
    // `m_lane`. For example, in a 14-byte part `m_lane` is 2, and the trailer bytes at offsets
    // 10..13 occupy lanes 2, 3, 0 and 1.
    sum ^= static_cast<uint32_t>(m_lastRaw[i]) << (8 * ((m_lane + i) & 3));
  }
  if (sum != Load32LE(m_lastRaw)) m_partFailed = true;
  return !m_partFailed;
}

bool SArchiveDescrambler::DeliverPayload(const uint8_t* bytes, size_t count) {
  // With no sink, the payload is checked but discarded.
  return m_payload == nullptr || m_payload->Write(bytes, count);
}
