// Fuzzes the HTTP response reader: arbitrary bytes, cut into blocks at
// arbitrary places, fed as they would come from the socket.
//
// Input: the first 4 bytes seed the block boundaries, the rest is the
// response. Whatever the cut, the reader must find the same header end and
// the same results as when it gets the response in one block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/http_response.h"

namespace {

// Feeds `size` bytes in blocks chosen by `seed` (0: one block); answers how
// many bytes went to the header.
size_t FeedInBlocks(SHttpResponse* response, const char* data, size_t size, uint32_t seed) {
  response->Reset();
  size_t offset = 0;
  size_t header = 0;
  while (offset < size && response->ReadingHeader()) {
    size_t block = size - offset;
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;
      block = 1 + (seed >> 16) % 97;
      if ((seed & 7) == 0) block += 8192;
      if (block > size - offset) block = size - offset;
    }
    int taken = response->Feed(data + offset, static_cast<int>(block));
    if (taken < 0 || static_cast<size_t>(taken) > block) std::abort();
    header += static_cast<size_t>(taken);
    offset += block;
  }
  return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const char* bytes = reinterpret_cast<const char*>(data + 4);
  size -= 4;

  SHttpResponse cut;
  size_t cutHeader = FeedInBlocks(&cut, bytes, size, seed | 1);
  SHttpResponse whole;
  size_t wholeHeader = FeedInBlocks(&whole, bytes, size, 0);

  if (cutHeader != wholeHeader || cut.IsInvalid() != whole.IsInvalid() ||
      cut.HeaderComplete() != whole.HeaderComplete() || cut.StatusCode() != whole.StatusCode() ||
      cut.ContentLength() != whole.ContentLength() || cut.Reason().Compare(whole.Reason()) != 0 ||
      cut.ContentType().Compare(whole.ContentType()) != 0 || cut.BasicChallenge() != whole.BasicChallenge()) {
    std::abort();
  }
  if (cutHeader > SHttpResponse::kMaxHeaderBytes + 4) std::abort();
  (void)cut.HeaderValues("content-type");
  return 0;
}
