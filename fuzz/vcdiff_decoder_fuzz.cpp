// Feeds arbitrary bytes as a binary patch against a fixed base, in two
// chunks split where the input's first byte says: the decoder must never
// crash, read outside its buffers or allocate past its window limit, and
// what it says it wrote must be what reached the output. The seeds are
// xdelta3 patches made from this base.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/byte_sink.h"
#include "install/patch_base.h"
#include "install/vcdiff_decoder.h"

namespace {

// The base of install/vcdiff_decoder_test.cpp's fixture patches.
const std::string& Base() {
  static const std::string base = [] {
    std::string text;
    char line[64];
    for (int i = 0; i < 100; ++i) {
      std::snprintf(line, sizeof(line), "line %d of the base file\n", i);
      text += line;
    }
    return text;
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  const uint8_t* patch = data + 1;
  const size_t length = size - 1;
  SMemoryPatchBase base(Base());
  std::string target;
  bool finished = false;
  SStringSink sink(&target, &finished);
  // Small limits keep each run fast; the checks are the same at any size.
  SVcdiffDecoder decoder(&base, &sink, /*maxTargetLength=*/4u << 20, /*maxWindow=*/1u << 20);
  const size_t first = split < length ? split : length;
  bool ok = decoder.Write(patch, first);
  if (ok) ok = decoder.Write(patch + first, length - first);
  const bool whole = decoder.Finish(ok);
  if (!finished || target.size() != decoder.targetLength()) abort();
  if (whole != decoder.error().IsEmpty()) abort();
  return 0;
}
