#include "install/zlib_filters.h"

#include <new>

namespace {
// Output buffer of each zlib filter. Larger than one inflate window step so
// that inflate's fast path runs over long stretches; memory stays bounded.
constexpr uInt kOutputSize = 32768;
// zlib counts input in 32-bit units; larger writes are fed in slices.
constexpr size_t kMaxSlice = 1u << 30;
}  // namespace

bool SAdlerFilter::Write(const void* bytes, size_t count) {
  if (m_overLimit || count > m_limit - m_count) {
    m_overLimit = true;
    return false;
  }
  m_checksum = ArchiveAdler32(m_checksum, bytes, count);
  m_count += count;
  return m_inner == nullptr || m_inner->Write(bytes, count);
}

bool SAdlerFilter::Finish(bool ok) { return m_inner != nullptr ? m_inner->Finish(ok) : ok; }

int64_t SAdlerReader::Read(void* bytes, int64_t count) {
  int64_t n = m_source->ReadSome(bytes, count);
  if (n > 0) {
    m_checksum = ArchiveAdler32(m_checksum, bytes, static_cast<size_t>(n));
    m_count += static_cast<uint64_t>(n);
  }
  return n;
}

// --- SInflateFilter ---

SInflateFilter::SInflateFilter(SByteSink* inner, const SAdlerFilter* outputChecksum)
    : m_outputChecksum(outputChecksum), m_inner(inner) {
  Init();
}

SInflateFilter::SInflateFilter(std::unique_ptr<SByteSink> inner)
    : m_outputChecksum(nullptr), m_inner(inner.get()), m_owned(std::move(inner)) {
  Init();
}

SInflateFilter::~SInflateFilter() { End(); }

void SInflateFilter::Init() {
  m_out.reset(new (std::nothrow) uint8_t[kOutputSize]);
  // Raw deflate data: the zlib header and trailer are handled here.
  if (!m_out || inflateInit2(&m_zs, -15) != Z_OK) {
    m_failed = true;
    return;
  }
  m_initialized = true;
}

void SInflateFilter::End() {
  if (m_initialized) inflateEnd(&m_zs);
  m_initialized = false;
}

bool SInflateFilter::TakeHeader(const uint8_t** p, size_t* count) {
  while (*count > 0 && m_headerCount < 2) {
    m_header[m_headerCount++] = **p;
    ++*p;
    --*count;
  }
  if (m_headerCount < 2) return true;
  const unsigned cmf = m_header[0], flg = m_header[1];
  // Deflate, a window of at most 32 KiB, a valid check, no preset dictionary.
  return (cmf * 256 + flg) % 31 == 0 && (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) <= 7 &&
         (flg & 0x20) == 0;
}

bool SInflateFilter::TakeTrailer(const uint8_t* p, size_t count) {
  while (count > 0 && m_trailerCount < 4) {
    m_trailer[m_trailerCount++] = *p++;
    --count;
  }
  if (m_trailerCount < 4 || m_ended) return true;
  uLong expected = (static_cast<uLong>(m_trailer[0]) << 24) | (static_cast<uLong>(m_trailer[1]) << 16) |
                   (static_cast<uLong>(m_trailer[2]) << 8) | m_trailer[3];
  uLong actual = m_adler;
  if (m_outputChecksum != nullptr) {
    uint32_t v = m_outputChecksum->Checksum();
    uint32_t s1 = v & 0xFFFF, s2 = v >> 16;
    if (s1 == 65521) s1 = 0;
    if (s2 == 65521) s2 = 0;
    actual = (static_cast<uLong>(s2) << 16) | s1;
  }
  if (actual != expected) return false;
  m_ended = true;
  return true;
}

bool SInflateFilter::Run(int flush) {
  for (;;) {
    m_zs.next_out = m_out.get();
    m_zs.avail_out = kOutputSize;
    const int ret = inflate(&m_zs, flush);
    if (ret == Z_STREAM_END) {
      m_deflateEnded = true;
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      return false;  // corrupt data, or out of memory
    }
    const uInt produced = kOutputSize - m_zs.avail_out;
    if (produced > 0) {
      if (m_outputChecksum == nullptr) m_adler = adler32(m_adler, m_out.get(), produced);
      if (m_inner != nullptr && !m_inner->Write(m_out.get(), produced)) return false;
    }
    if (m_deflateEnded) {
      // What input is left starts with the trailer.
      const bool trailerOk = TakeTrailer(m_zs.next_in, m_zs.avail_in);
      m_zs.avail_in = 0;
      return trailerOk;
    }
    // A full buffer may leave more output; otherwise inflate has taken all
    // the input it was given. At Finish that means the stream is cut short.
    if (m_zs.avail_out == 0) continue;
    return flush != Z_FINISH;
  }
}

bool SInflateFilter::Write(const void* bytes, size_t count) {
  if (m_failed || m_finished) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (m_headerCount < 2 && !TakeHeader(&p, &count)) {
    m_failed = true;
    return false;
  }
  if (m_deflateEnded) {
    // The trailer, then anything past the stream, which is left unread.
    if (!TakeTrailer(p, count)) m_failed = true;
    return !m_failed;
  }
  while (count > 0 && !m_deflateEnded) {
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
  if (count > 0 && !TakeTrailer(p, count)) m_failed = true;
  m_zs.next_in = nullptr;
  m_zs.avail_in = 0;
  return !m_failed;
}

bool SInflateFilter::Finish(bool ok) {
  if (m_finished) return false;
  m_finished = true;
  if (ok && !m_failed && !m_deflateEnded && m_headerCount == 2) {
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    if (!Run(Z_FINISH)) m_failed = true;
  }
  End();
  const bool good = ok && !m_failed && m_ended;
  const bool innerGood = m_inner == nullptr ? good : m_inner->Finish(good);
  return good && innerGood;
}
