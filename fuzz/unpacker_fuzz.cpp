// Fuzzes SFileUnpacker with arbitrary records, lengths, checksums, stated
// unpacked lengths and chunkings.
//
// Input: one flags byte (bit 0: make the data part's trailing checksum
// match, bit 1: the same for the resource part, bits 2-7: chunking seed),
// cdatalen and crsrclen (16-bit little-endian each), datachk and rsrcchk
// (32-bit little-endian each), datalen and rsrclen (24-bit little-endian
// each, sign-extended, so that 0, negative and large values all occur), then
// the record. Fixing the trailers lets mutated parts get past the part
// checksum to the method, inflate, length and output checksum checks.
//
// Checked beyond memory safety: a record that passes was consumed whole, and
// the data sink never receives more bytes than datalen allows, whatever the
// record inflates to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "install/archive_descrambler.h"
#include "install/file_unpacker.h"

namespace {

constexpr size_t kHeaderSize = 19;

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t SignedLe24(const uint8_t* p) {
  const uint32_t v = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  return (v & 0x800000u) != 0 ? static_cast<int32_t>(v | 0xFF000000u) : static_cast<int32_t>(v);
}

void FixTrailer(std::vector<uint8_t>& record, size_t start, size_t length) {
  if (length < 4 || start + length > record.size()) return;
  unsigned lane = 0;
  const uint32_t sum = AddToPartChecksum(0, &lane, record.data() + start, length - 4);
  for (int i = 0; i < 4; ++i) record[start + length - 4 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

// Counts what reaches the end of the data chain.
class SCountingSink : public SByteSink {
 public:
  explicit SCountingSink(uint64_t* count) : m_count(count) {}
  bool Write(const void*, size_t count) override {
    *m_count += count;
    return true;
  }
  bool Finish(bool ok) override { return ok; }

 private:
  uint64_t* m_count;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  const uint8_t flags = data[0];
  SRecordLayout layout;
  layout.cdatalen = static_cast<int16_t>(data[1] | (data[2] << 8));
  layout.crsrclen = static_cast<int16_t>(data[3] | (data[4] << 8));
  layout.datachk = Le32(data + 5);
  layout.rsrcchk = Le32(data + 9);
  layout.datalen = SignedLe24(data + 13);
  layout.rsrclen = SignedLe24(data + 16);
  std::vector<uint8_t> record(data + kHeaderSize, data + size);
  const size_t dataLength = layout.cdatalen > 0 ? static_cast<size_t>(layout.cdatalen) : 0;
  const size_t rsrcLength = layout.crsrclen > 0 ? static_cast<size_t>(layout.crsrclen) : 0;
  if (flags & 1) FixTrailer(record, 0, dataLength);
  if (flags & 2) FixTrailer(record, dataLength, rsrcLength);

  uint64_t delivered = 0;
  SFileUnpacker unpacker(std::make_unique<SCountingSink>(&delivered), layout);
  uint32_t seed = flags >> 2;
  size_t at = 0;
  bool ok = true;
  while (at < record.size() && ok) {
    seed = seed * 1103515245u + 12345u;
    const size_t chunk = seed % 4 == 0 ? record.size() - at : 1 + (seed >> 16) % 64;
    const size_t n = chunk < record.size() - at ? chunk : record.size() - at;
    ok = unpacker.Write(record.data() + at, n);
    at += n;
  }
  const bool finished = unpacker.Finish(ok);
  // A record that passed was consumed whole.
  if (finished && at != record.size()) std::abort();
  // Nothing beyond the stated length ever reaches the file.
  const uint64_t allowed = layout.datalen > 0 ? static_cast<uint64_t>(layout.datalen) : 0;
  if (delivered > allowed) std::abort();
  // A failure for length is only ever reported for a record that failed.
  if (finished && unpacker.OutputTooLong()) std::abort();
  return 0;
}
