// The publisher's compressor: a zlib stream (RFC 1950) from a whole buffer,
// as fast as the platform's libraries allow. The installer inflates it with
// zlib whatever made it; the same bytes always give the same stream.
#ifndef ORVA_TOOLS_PKATOOL_FAST_DEFLATE_H_
#define ORVA_TOOLS_PKATOOL_FAST_DEFLATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pkatool {

// An SBufferCompressor (install/archive_builder.h). Linux: libdeflate;
// Windows: zlib (the Windows build has no libdeflate to link).
bool FastZlibCompress(const uint8_t* data, size_t size, std::unique_ptr<uint8_t[]>* out,
                      size_t* outSize);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_FAST_DEFLATE_H_
