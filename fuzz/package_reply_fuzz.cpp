// Fuzzes the client's side of a package server reply: the reply reader (a
// result line up to its zero byte, in any chunking, then the chain tracker)
// feeding a frame decoder, as a list fetch runs them.
//
// Input: one byte that seeds the chunking, then the reply body. The body is
// read whole and in chunks; both readings must agree on the result line,
// the code, the tracker and what the decoder made of the frame, and the
// decoded list may not grow past its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/package_request.h"

namespace {

constexpr size_t kListBound = 1 << 16;

struct Reading {
  bool refused = false;
  bool lineDone = false;
  int32_t code = 0;
  std::string message;
  uint32_t tracker = 0;
  SPackageFrameDecoder::Status status = SPackageFrameDecoder::kInProgress;
  std::string list;
};

Reading Read(const char* body, size_t size, uint32_t seed, bool chunked) {
  Reading r;
  SPackageReplyReader reader;
  SBoundedStringSink sink(&r.list, kListBound);
  SFrameReplyListener listener(&sink);
  size_t at = 0;
  bool listenerRefused = false;
  while (at < size) {
    size_t n = size - at;
    if (chunked) {
      seed = seed * 1103515245u + 12345u;
      n = std::min<size_t>(n, 1 + (seed >> 16) % 37);
    }
    const char* payload = nullptr;
    int payloadCount = 0;
    if (!reader.Take(body + at, static_cast<int>(n), &payload, &payloadCount)) {
      r.refused = true;
      break;
    }
    // After the listener refuses, the reader still takes the rest, so both
    // readings see every byte (the tracker is the last four of them).
    if (payloadCount > 0 && !listenerRefused && !listener.DataReceived(payload, payloadCount)) {
      listenerRefused = true;
    }
    at += n;
  }
  listener.Finished(!r.refused && reader.lineDone() && reader.resultCode() == 0);
  r.lineDone = reader.lineDone();
  r.code = reader.resultCode();
  r.message = reader.message().c_str();
  r.tracker = reader.tracker();
  r.status = listener.status();
  if (r.list.size() > kListBound) abort();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t seed = data[0];
  const char* body = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  Reading whole = Read(body, length, seed, false);
  Reading pieces = Read(body, length, seed, true);
  if (whole.refused != pieces.refused) abort();
  if (whole.refused) return 0;
  if (whole.lineDone != pieces.lineDone || whole.code != pieces.code ||
      whole.message != pieces.message || whole.tracker != pieces.tracker ||
      whole.status != pieces.status || whole.list != pieces.list) {
    abort();
  }
  // Success means a whole, intact frame after a line with code 0.
  if (whole.status == SPackageFrameDecoder::kOk && (!whole.lineDone || whole.code != 0)) abort();
  return 0;
}
