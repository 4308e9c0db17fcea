// Fuzzes the HTTP response reader: arbitrary bytes, cut into blocks at
// arbitrary places, fed as if they came from the socket.
//
// Input: the first 4 bytes seed the block boundaries, the rest is the
// response.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/http_request.h"

namespace {

class SinkListener : public SHttpListener {
 public:
  bool DataReceived(const char* bytes, int count) override {
    // Touch every byte so that a read past the block shows.
    for (int i = 0; i < count; ++i) sum += static_cast<unsigned char>(bytes[i]);
    return (sum & 0xFFF) != 0x123;  // now and then refuse, as a full disk would
  }
  void Finished(bool) override {}
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  data += 4;
  size -= 4;

  SinkListener listener;
  SHttpRequest request;
  request.SetListener(&listener);
  request.ResetResponse();
  size_t offset = 0;
  while (offset < size && !request.HasError()) {
    seed = seed * 1103515245u + 12345u;
    size_t block = 1 + (seed >> 16) % 97;
    if ((seed & 7) == 0) block += 8192;
    if (block > size - offset) block = size - offset;
    request.FeedResponse(reinterpret_cast<const char*>(data + offset), static_cast<int>(block));
    offset += block;
  }
  (void)request.HeaderValues("content-type");
  (void)request.StatusCode();
  return 0;
}
