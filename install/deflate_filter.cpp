/*
 * Compresses every byte written to it with zlib's deflate and hands the compressed stream to an
 * inner sink, which is either borrowed or owned. The constructor sets up the zlib stream and a 32
 * KiB output buffer; if that fails, every later Write returns false. Write feeds its input through
 * Run with no flush, in slices zlib can count. Finish drains the stream with Z_FINISH, releases
 * the zlib state, and passes the combined outcome on to the inner sink's Finish. Finish takes
 * effect only once.
 */
#include "install/deflate_filter.h"

#include <new>

namespace {
// Output buffer, as the inflate filter's (install/zlib_filters.cpp).
constexpr uInt kOutputSize = 32768;
// zlib counts input in 32-bit units; larger writes are fed in slices.
constexpr size_t kMaxSlice = 1u << 30;
}  // namespace

SDeflateFilter::SDeflateFilter(SByteSink* inner) : m_inner(inner) { Init(); }

SDeflateFilter::SDeflateFilter(std::unique_ptr<SByteSink> inner)
    : m_inner(inner.get()), m_owned(std::move(inner)) {
  Init();
}

SDeflateFilter::~SDeflateFilter() { End(); }

void SDeflateFilter::Init() {
  m_out.reset(new (std::nothrow) uint8_t[kOutputSize]);
  if (!m_out || deflateInit2(&m_zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                             Z_DEFAULT_STRATEGY) != Z_OK) {
    m_failed = true;
    return;
  }
  m_initialized = true;
}

void SDeflateFilter::End() {
  // deflateEnd runs only after a successful init; clearing the flag turns the destructor's call
  // after Finish into a no-op.
  if (m_initialized) deflateEnd(&m_zs);
  m_initialized = false;
}

bool SDeflateFilter::Run(int flush) {
  for (;;) {
    m_zs.next_out = m_out.get();
    m_zs.avail_out = kOutputSize;
    const int ret = deflate(&m_zs, flush);
    if (ret == Z_STREAM_ERROR) return false;
    const uInt produced = kOutputSize - m_zs.avail_out;
    if (produced > 0 && m_inner != nullptr && !m_inner->Write(m_out.get(), produced)) return false;
    if (flush == Z_FINISH) {
      if (ret == Z_STREAM_END) return true;
      // With Z_FINISH, Z_BUF_ERROR only means this round made no progress, so another round with
      // an emptied buffer follows.
      if (ret != Z_OK && ret != Z_BUF_ERROR) return false;
      continue;
    }
    // A full output buffer may hide pending output, so the loop stops only when deflate left room
    // and took all input.
    if (m_zs.avail_out != 0 && m_zs.avail_in == 0) return true;
  }
}

bool SDeflateFilter::Write(const void* bytes, size_t count) {
  if (m_failed || m_finished) return false;
  const Bytef* p = static_cast<const Bytef*>(bytes);
  while (count > 0) {
    // For example, 3 GiB of input goes to zlib as three 1 GiB slices.
    const size_t slice = count < kMaxSlice ? count : kMaxSlice;
    m_zs.next_in = const_cast<Bytef*>(p);
    m_zs.avail_in = static_cast<uInt>(slice);
    if (!Run(Z_NO_FLUSH)) {
      m_failed = true;
      return false;
    }
    p += slice;
    count -= slice;
  }
  m_zs.next_in = nullptr;
  m_zs.avail_in = 0;
  return true;
}

bool SDeflateFilter::Finish(bool ok) {
  if (m_finished) return false;
  m_finished = true;
  if (ok && !m_failed) {
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    if (!Run(Z_FINISH)) m_failed = true;
  }
  End();
  const bool good = ok && !m_failed;
  // The inner sink is finished even when compression failed, and is told so through `good`.
  const bool innerGood = m_inner == nullptr ? good : m_inner->Finish(good);
  return good && innerGood;
}
