// The archive builder's compressing filter, the twin of SInflateFilter
// (install/zlib_filters.h).
//
// A file of its own so that only the programs that compress link zlib's
// deflate: the installer only inflates, and a reference from an object it
// links would bring deflate's code into the Windows program whole.
#ifndef ORVA_INSTALL_DEFLATE_FILTER_H_
#define ORVA_INSTALL_DEFLATE_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zlib.h>

#include "framework/byte_sink.h"

// Compresses into a zlib stream (default level, 15-bit window, memory level
// 8, default strategy) and passes it on.
class SDeflateFilter : public SByteSink {
 public:
  explicit SDeflateFilter(SByteSink* inner);
  explicit SDeflateFilter(std::unique_ptr<SByteSink> inner);
  ~SDeflateFilter() override;

  bool Write(const void* bytes, size_t count) override;
  bool Finish(bool ok) override;

 private:
  void Init();
  bool Run(int flush);
  void End();

  z_stream m_zs{};
  bool m_initialized = false;
  bool m_failed = false;
  bool m_finished = false;
  SByteSink* m_inner;
  std::unique_ptr<SByteSink> m_owned;
  std::unique_ptr<uint8_t[]> m_out;
};

#endif  // ORVA_INSTALL_DEFLATE_FILTER_H_
