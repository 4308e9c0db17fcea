#include "install/vcdiff_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "string_ids.h"

namespace {

const uint8_t kMagic[4] = {0xD6, 0xC3, 0xC4, 0x00};

// Header indicator bits.
constexpr uint8_t kHeaderDecompress = 0x01;
constexpr uint8_t kHeaderCodeTable = 0x02;
constexpr uint8_t kHeaderAppHeader = 0x04;  // xdelta3's extension
// Window indicator bits.
constexpr uint8_t kWindowSource = 0x01;
constexpr uint8_t kWindowTarget = 0x02;
constexpr uint8_t kWindowAdler32 = 0x04;  // xdelta3's extension

// Instruction types of the code table.
enum : uint8_t { kNoop = 0, kAdd = 1, kRun = 2, kCopy = 3 };

struct SHalf {
  uint8_t type = kNoop;
  uint8_t size = 0;  // 0: the size follows in the instruction section
  uint8_t mode = 0;
};
struct SCode {
  SHalf first;
  SHalf second;
};

// The default code table of RFC 3284 (section 5.6), built the way the RFC
// lists it.
std::array<SCode, 256> MakeDefaultCodeTable() {
  std::array<SCode, 256> table{};
  size_t at = 0;
  table[at++].first = {kRun, 0, 0};
  for (uint8_t size = 0; size <= 17; ++size) table[at++].first = {kAdd, size, 0};
  for (uint8_t mode = 0; mode <= 8; ++mode) {
    table[at++].first = {kCopy, 0, mode};
    for (uint8_t size = 4; size <= 18; ++size) table[at++].first = {kCopy, size, mode};
  }
  for (uint8_t mode = 0; mode <= 5; ++mode) {
    for (uint8_t add = 1; add <= 4; ++add) {
      for (uint8_t copy = 4; copy <= 6; ++copy) table[at++] = {{kAdd, add, 0}, {kCopy, copy, mode}};
    }
  }
  for (uint8_t mode = 6; mode <= 8; ++mode) {
    for (uint8_t add = 1; add <= 4; ++add) table[at++] = {{kAdd, add, 0}, {kCopy, 4, mode}};
  }
  for (uint8_t mode = 0; mode <= 8; ++mode) table[at++] = {{kCopy, 4, mode}, {kAdd, 1, 0}};
  return table;
}

const std::array<SCode, 256>& DefaultCodeTable() {
  static const std::array<SCode, 256> table = MakeDefaultCodeTable();
  return table;
}

// Reads bytes of one section, never past its end.
class SSection {
 public:
  SSection(const uint8_t* bytes, size_t length) : m_at(bytes), m_end(bytes + length) {}

  size_t Left() const { return static_cast<size_t>(m_end - m_at); }
  bool AtEnd() const { return m_at == m_end; }
  // An integer was too large: more bytes cannot mend the patch.
  bool Broken() const { return m_broken; }

  bool Byte(uint8_t* value) {
    if (m_at == m_end) return false;
    *value = *m_at++;
    return true;
  }
  // An RFC 3284 integer: 7 bits a byte, most significant first, the high
  // bit set on every byte but the last. Refuses values past 64 bits.
  bool Integer(uint64_t* value) {
    uint64_t result = 0;
    for (;;) {
      uint8_t byte = 0;
      if (!Byte(&byte)) return false;
      if (result > (UINT64_MAX >> 7)) {
        m_broken = true;
        return false;
      }
      result = result << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    *value = result;
    return true;
  }
  bool Take(size_t count, const uint8_t** bytes) {
    if (count > Left()) return false;
    *bytes = m_at;
    m_at += count;
    return true;
  }
  size_t Offset(const uint8_t* start) const { return static_cast<size_t>(m_at - start); }

 private:
  const uint8_t* m_at;
  const uint8_t* m_end;
  bool m_broken = false;
};

// The near and same address caches of the default code table (s_near 4,
// s_same 3), emptied at each window.
class SAddressCache {
 public:
  // The address of a COPY in mode `mode` at position `here` of the
  // window's address space; false when it cannot be read or is not below
  // `here` (a copy reads only what exists already).
  bool Decode(uint64_t here, uint8_t mode, SSection* addresses, uint64_t* address) {
    uint64_t value = 0;
    if (mode == 0) {
      if (!addresses->Integer(&value)) return false;
    } else if (mode == 1) {
      uint64_t back = 0;
      if (!addresses->Integer(&back) || back > here) return false;
      value = here - back;
    } else if (mode < 2 + kNear) {
      uint64_t offset = 0;
      if (!addresses->Integer(&offset)) return false;
      const uint64_t nearAddress = m_near[mode - 2];
      if (offset > UINT64_MAX - nearAddress) return false;
      value = nearAddress + offset;
    } else if (mode < 2 + kNear + kSame) {
      uint8_t byte = 0;
      if (!addresses->Byte(&byte)) return false;
      value = m_same[(mode - 2 - kNear) * 256 + byte];
    } else {
      return false;
    }
    if (value >= here) return false;
    m_near[m_nextNear] = value;
    m_nextNear = (m_nextNear + 1) % kNear;
    m_same[value % (kSame * 256)] = value;
    *address = value;
    return true;
  }

 private:
  static constexpr size_t kNear = 4;
  static constexpr size_t kSame = 3;
  uint64_t m_near[kNear] = {};
  size_t m_nextNear = 0;
  uint64_t m_same[kSame * 256] = {};
};

SString Number(uint64_t value) { return SString(std::to_string(value).c_str()); }

}  // namespace

SVcdiffDecoder::SVcdiffDecoder(SPatchBase* base, SByteSink* target, uint64_t maxTargetLength,
                               size_t maxWindow)
    : m_base(base),
      m_target(target),
      m_maxTargetLength(maxTargetLength),
      m_maxWindow(maxWindow),
      m_need(sizeof(kMagic) + 1) {}

void SVcdiffDecoder::Fail(int messageId, const SString& argument) {
  if (!m_failed) {
    m_error = argument.IsEmpty() ? SString(messageId)
                                 : SString::Substitute(SString(messageId), argument);
  }
  m_failed = true;
}

void SVcdiffDecoder::FailDamaged() { Fail(kStrVcdiffDamaged, Number(m_unitOffset)); }

bool SVcdiffDecoder::Write(const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0 && !m_failed) {
    // Take only what the unit needs, so one Write of any size never grows
    // the buffer past one unit.
    const size_t take = std::min(count, m_need - m_pending.size());
    m_pending.append(at, take);
    at += take;
    count -= take;
    if (m_pending.size() < m_need) break;
    size_t unitLength = 0;
    const Step step = m_headerRead ? ReadWindow(&unitLength) : ReadHeader(&unitLength);
    if (step == Step::kFailed) {
      m_failed = true;  // the reader recorded why
      break;
    }
    if (step == Step::kNeedMore) continue;  // m_need was raised
    // A unit is read whole only once exactly its bytes are buffered.
    m_unitOffset += unitLength;
    m_pending.clear();
    m_headerRead = true;
    m_need = 1;  // a window's indicator
  }
  return !m_failed;
}

bool SVcdiffDecoder::Finish(bool ok) {
  if (m_finished) return false;
  m_finished = true;
  if (ok && !m_failed && (!m_headerRead || !m_pending.empty())) {
    // Stopped inside the header or a window.
    Fail(kStrVcdiffTruncated);
  }
  const bool whole = ok && !m_failed;
  const bool targetOk = m_target->Finish(whole);
  if (whole && !targetOk) Fail(kStrVcdiffCannotWrite);
  return whole && targetOk;
}

SVcdiffDecoder::Step SVcdiffDecoder::ReadHeader(size_t* unitLength) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_pending.data());
  SSection in(bytes, m_pending.size());
  const uint8_t* magic = nullptr;
  uint8_t indicator = 0;
  if (!in.Take(sizeof(kMagic), &magic) || !in.Byte(&indicator)) {
    m_need = m_pending.size() + 1;
    return Step::kNeedMore;
  }
  if (std::memcmp(magic, kMagic, sizeof(kMagic)) != 0 || (indicator & ~0x07) != 0) {
    Fail(kStrVcdiffNotAPatch);
    return Step::kFailed;
  }
  if (indicator & kHeaderDecompress) {
    Fail(kStrVcdiffSecondaryCompression);
    return Step::kFailed;
  }
  if (indicator & kHeaderCodeTable) {
    Fail(kStrVcdiffCodeTable);
    return Step::kFailed;
  }
  if (indicator & kHeaderAppHeader) {
    uint64_t length = 0;
    if (!in.Integer(&length)) {
      // An integer of 64 bits takes at most ten bytes.
      if (in.Broken() || m_pending.size() >= sizeof(kMagic) + 1 + 10) {
        FailDamaged();
        return Step::kFailed;
      }
      m_need = m_pending.size() + 1;
      return Step::kNeedMore;
    }
    if (length > kVcdiffMaxAppHeader) {
      FailDamaged();
      return Step::kFailed;
    }
    const size_t total = in.Offset(bytes) + static_cast<size_t>(length);
    if (m_pending.size() < total) {
      m_need = total;
      return Step::kNeedMore;
    }
    *unitLength = total;
    return Step::kDone;
  }
  *unitLength = in.Offset(bytes);
  return Step::kDone;
}

SVcdiffDecoder::Step SVcdiffDecoder::ReadWindow(size_t* unitLength) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_pending.data());
  SSection in(bytes, m_pending.size());
  uint8_t indicator = 0;
  uint64_t sourceLength = 0, sourceOffset = 0, encodedLength = 0;
  auto needMore = [&]() {
    // The window's header is at most an indicator and three integers of
    // at most ten bytes each.
    if (in.Broken() || m_pending.size() >= 1 + 3 * 10) {
      FailDamaged();
      return Step::kFailed;
    }
    m_need = m_pending.size() + 1;
    return Step::kNeedMore;
  };
  if (!in.Byte(&indicator)) return needMore();
  if ((indicator & ~0x07) != 0 || (indicator & (kWindowSource | kWindowTarget)) ==
                                      (kWindowSource | kWindowTarget)) {
    FailDamaged();
    return Step::kFailed;
  }
  if (indicator & kWindowTarget) {
    Fail(kStrVcdiffTargetWindow);
    return Step::kFailed;
  }
  if (indicator & kWindowSource) {
    if (!in.Integer(&sourceLength) || !in.Integer(&sourceOffset)) return needMore();
  }
  if (!in.Integer(&encodedLength)) return needMore();
  const size_t headerLength = in.Offset(bytes);
  if (sourceOffset > m_base->Size() || sourceLength > m_base->Size() - sourceOffset) {
    Fail(kStrVcdiffOutsideBase, Number(m_unitOffset));
    return Step::kFailed;
  }
  if (encodedLength > m_maxWindow) {
    Fail(kStrVcdiffWindowTooLarge, Number(m_maxWindow));
    return Step::kFailed;
  }
  const size_t total = headerLength + static_cast<size_t>(encodedLength);
  if (m_pending.size() < total) {
    m_need = total;
    return Step::kNeedMore;
  }

  // The delta encoding, whole: its own lengths must add up to exactly its
  // length.
  SSection encoding(bytes + headerLength, static_cast<size_t>(encodedLength));
  uint64_t targetLength = 0, dataLength = 0, instLength = 0, addrLength = 0;
  uint8_t deltaIndicator = 0;
  if (!encoding.Integer(&targetLength) || !encoding.Byte(&deltaIndicator)) {
    FailDamaged();
    return Step::kFailed;
  }
  if (targetLength > m_maxWindow) {
    Fail(kStrVcdiffWindowTooLarge, Number(m_maxWindow));
    return Step::kFailed;
  }
  if (deltaIndicator != 0) {
    // Compressed sections, which only a header with VCD_DECOMPRESS allows.
    FailDamaged();
    return Step::kFailed;
  }
  if (!encoding.Integer(&dataLength) || !encoding.Integer(&instLength) ||
      !encoding.Integer(&addrLength)) {
    FailDamaged();
    return Step::kFailed;
  }
  uint32_t checksum = 0;
  if (indicator & kWindowAdler32) {
    const uint8_t* sum = nullptr;
    if (!encoding.Take(4, &sum)) {
      FailDamaged();
      return Step::kFailed;
    }
    checksum = static_cast<uint32_t>(sum[0]) << 24 | static_cast<uint32_t>(sum[1]) << 16 |
               static_cast<uint32_t>(sum[2]) << 8 | sum[3];
  }
  const uint8_t *data = nullptr, *inst = nullptr, *addr = nullptr;
  // Each length is below the encoding's (bounded) length before it is
  // added, so the sum cannot wrap.
  if (dataLength > encoding.Left() || instLength > encoding.Left() ||
      addrLength > encoding.Left() || dataLength + instLength + addrLength != encoding.Left() ||
      !encoding.Take(static_cast<size_t>(dataLength), &data) ||
      !encoding.Take(static_cast<size_t>(instLength), &inst) ||
      !encoding.Take(static_cast<size_t>(addrLength), &addr)) {
    FailDamaged();
    return Step::kFailed;
  }
  if (targetLength > m_maxTargetLength - std::min(m_maxTargetLength, m_targetLength) ||
      m_targetLength > m_maxTargetLength) {
    Fail(kStrVcdiffTooLong, Number(m_maxTargetLength));
    return Step::kFailed;
  }
  if (!DecodeWindow(data, static_cast<size_t>(dataLength), inst, static_cast<size_t>(instLength),
                    addr, static_cast<size_t>(addrLength), sourceLength, sourceOffset,
                    static_cast<size_t>(targetLength))) {
    return Step::kFailed;
  }
  if ((indicator & kWindowAdler32) &&
      adler32(1, m_window.data(), static_cast<uInt>(m_window.size())) != checksum) {
    Fail(kStrVcdiffChecksum, Number(m_unitOffset));
    return Step::kFailed;
  }
  if (!m_window.empty() && !m_target->Write(m_window.data(), m_window.size())) {
    Fail(kStrVcdiffCannotWrite);
    return Step::kFailed;
  }
  m_targetLength += m_window.size();
  *unitLength = total;
  return Step::kDone;
}

bool SVcdiffDecoder::DecodeWindow(const uint8_t* data, size_t dataLength, const uint8_t* inst,
                                  size_t instLength, const uint8_t* addr, size_t addrLength,
                                  uint64_t sourceLength, uint64_t sourceOffset,
                                  size_t targetLength) {
  // A window that will not fit the buffer is refused before this point;
  // the buffer keeps its capacity from window to window.
  m_window.resize(targetLength);
  SSection dataIn(data, dataLength), instIn(inst, instLength), addrIn(addr, addrLength);
  SAddressCache cache;
  const std::array<SCode, 256>& table = DefaultCodeTable();
  size_t made = 0;  // bytes of the window made so far
  auto damaged = [&]() {
    FailDamaged();
    return false;
  };

  while (!instIn.AtEnd()) {
    uint8_t index = 0;
    if (!instIn.Byte(&index)) return damaged();
    const SCode& code = table[index];
    for (const SHalf* half : {&code.first, &code.second}) {
      if (half->type == kNoop) continue;
      uint64_t size = half->size;
      if (size == 0 && !instIn.Integer(&size)) return damaged();
      if (size > targetLength - made) return damaged();
      const size_t count = static_cast<size_t>(size);
      uint8_t* out = m_window.data() + made;
      if (half->type == kAdd) {
        const uint8_t* bytes = nullptr;
        if (!dataIn.Take(count, &bytes)) return damaged();
        if (count > 0) std::memcpy(out, bytes, count);
      } else if (half->type == kRun) {
        uint8_t byte = 0;
        if (!dataIn.Byte(&byte)) return damaged();
        std::memset(out, byte, count);
      } else {
        uint64_t address = 0;
        // The address space: the base's segment, then this window's output.
        if (!cache.Decode(sourceLength + made, half->mode, &addrIn, &address)) return damaged();
        size_t done = 0;
        if (address < sourceLength) {
          const size_t fromBase =
              static_cast<size_t>(std::min<uint64_t>(count, sourceLength - address));
          // Inside the base: the segment was checked against the base's size.
          if (!m_base->ReadAt(sourceOffset + address, out, fromBase)) {
            Fail(kStrVcdiffBaseUnreadable);
            return false;
          }
          done = fromBase;
        }
        if (done < count) {
          // From this window's output, which may overlap what is being
          // made (a repeated run): forward, a byte at a time then.
          const size_t from = static_cast<size_t>(address + done - sourceLength);
          const size_t to = made + done;
          const size_t rest = count - done;
          if (from + rest <= to) {
            std::memcpy(m_window.data() + to, m_window.data() + from, rest);
          } else {
            for (size_t i = 0; i < rest; ++i) m_window[to + i] = m_window[from + i];
          }
        }
      }
      made += count;
    }
  }
  if (made != targetLength || !dataIn.AtEnd() || !addrIn.AtEnd()) return damaged();
  return true;
}
