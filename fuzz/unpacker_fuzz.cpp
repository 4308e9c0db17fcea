// Fuzzes SFileUnpacker with arbitrary records, lengths, checksums and
// chunkings.
//
// Input: one flags byte (bit 0: make the data part's trailing checksum
// match, bit 1: the same for the resource part, bits 2-7: chunking seed),
// cdatalen and crsrclen (16-bit little-endian each), datachk and rsrcchk
// (32-bit little-endian each), then the record. Fixing the trailers lets
// mutated parts get past the part checksum to the method, inflate and
// output checksum checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "install/archive_descrambler.h"
#include "install/file_unpacker.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void FixTrailer(std::vector<uint8_t>& record, size_t start, size_t length) {
  if (length < 4 || start + length > record.size()) return;
  unsigned lane = 0;
  const uint32_t sum = AddToPartChecksum(0, &lane, record.data() + start, length - 4);
  for (int i = 0; i < 4; ++i) record[start + length - 4 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  const uint8_t flags = data[0];
  const int32_t cdatalen = static_cast<int16_t>(data[1] | (data[2] << 8));
  const int32_t crsrclen = static_cast<int16_t>(data[3] | (data[4] << 8));
  const uint32_t datachk = Le32(data + 5);
  const uint32_t rsrcchk = Le32(data + 9);
  std::vector<uint8_t> record(data + 13, data + size);
  const size_t dataLength = cdatalen > 0 ? static_cast<size_t>(cdatalen) : 0;
  const size_t rsrcLength = crsrclen > 0 ? static_cast<size_t>(crsrclen) : 0;
  if (flags & 1) FixTrailer(record, 0, dataLength);
  if (flags & 2) FixTrailer(record, dataLength, rsrcLength);

  SFileUnpacker unpacker(std::make_unique<SNullSink>(), cdatalen, datachk, crsrclen, rsrcchk);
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
  return 0;
}
