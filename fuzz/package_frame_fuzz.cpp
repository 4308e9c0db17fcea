// Fuzzes the package frame decoder.
//
// Input: one mode byte, then data.
//   mode & 1 == 0: the data is a frame as received. It is decoded whole and
//     in chunks cut by the mode byte's upper bits; both must agree. With
//     mode & 2 the checksum is made to match first, so mutated payloads get
//     past it.
//   mode & 1 == 1: the data is a payload. It is framed (salt from the mode
//     byte), must decode to itself, and must be refused after any one byte
//     of the frame is changed (position and change taken from the payload).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/byte_sink.h"
#include "net/package_frame.h"

namespace {

struct Decoded {
  bool ok;
  SPackageFrameDecoder::Status status;
  std::string payload;
};

Decoded DecodeInChunks(const std::string& frame, uint32_t seed) {
  Decoded d;
  SStringSink sink(&d.payload);
  SPackageFrameDecoder decoder(&sink);
  size_t at = 0;
  while (at < frame.size()) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(frame.size() - at, 1 + (seed >> 16) % 23);
    if (!decoder.Write(frame.data() + at, n)) break;
    at += n;
  }
  d.ok = decoder.Finish(true);
  d.status = decoder.status();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  if ((mode & 1) == 0) {
    if ((mode & 2) != 0 && input.size() >= 12) {
      SFrameChecksum sum;
      sum.Add(reinterpret_cast<const uint8_t*>(input.data()), input.size() - 4);
      input.replace(input.size() - 4, 4, reinterpret_cast<const char*>(sum.Bytes()), 4);
    }
    std::string whole;
    SPackageFrameDecoder::Status status;
    const bool ok = DecodePackageFrame(input, &whole, &status);
    const Decoded chunked = DecodeInChunks(input, mode);
    if (ok != chunked.ok || status != chunked.status) abort();
    if (ok && whole != chunked.payload) abort();
    if (ok && whole.size() + 12 != input.size()) abort();
    return 0;
  }

  uint32_t salt = mode;
  std::string frame = EncodePackageFrame(input, [&salt] { return salt = salt * 69069u + 1; });
  if (frame.size() != input.size() + 12) abort();
  const Decoded clean = DecodeInChunks(frame, mode);
  if (!clean.ok || clean.payload != input) abort();
  if (!input.empty()) {
    const size_t position = static_cast<uint8_t>(input[0]) * 7919u % frame.size();
    const uint8_t change = static_cast<uint8_t>(input[input.size() - 1]) | 1;  // never zero
    frame[position] = static_cast<char>(frame[position] ^ change);
    if (DecodeInChunks(frame, mode).ok) abort();
  }
  return 0;
}
