/*
 * On Windows, the fast compressor is simply ZlibCompressBuffer from the archive builder.
 */
#include "tools/pkatool/fast_deflate.h"

#include "install/archive_builder.h"

namespace pkatool {

bool FastZlibCompress(const uint8_t* data, size_t size, std::unique_ptr<uint8_t[]>* out,
                      size_t* outSize) {
  return ZlibCompressBuffer(data, size, out, outSize);
}

}  // namespace pkatool
