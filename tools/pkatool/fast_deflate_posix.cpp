#include "tools/pkatool/fast_deflate.h"

#include <new>

#include <libdeflate.h>

namespace pkatool {
namespace {

// libdeflate's level 6 compresses text about as well as zlib's default
// (level 6) at a fraction of its time.
constexpr int kLevel = 6;

}  // namespace

bool FastZlibCompress(const uint8_t* data, size_t size, std::unique_ptr<uint8_t[]>* out,
                      size_t* outSize) {
  // A compressor per call: one holds about 1 MB of state, little beside the
  // buffers, and calls on worker threads then share nothing.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLevel);
  if (compressor == nullptr) return false;
  const size_t bound = libdeflate_zlib_compress_bound(compressor, size);
  out->reset(new (std::nothrow) uint8_t[bound]);
  size_t n = 0;
  if (*out) n = libdeflate_zlib_compress(compressor, data, size, out->get(), bound);
  libdeflate_free_compressor(compressor);
  *outSize = n;
  return n != 0;
}

}  // namespace pkatool
