// Filters of the unpacking chain: checksumming and zlib's inflate. The
// compressing twin of the inflate filter is install/deflate_filter.h.
//
// Each filter passes what it makes to an inner sink, which it either borrows
// (a plain pointer, possibly null) or owns. Finish is passed on down the
// chain, so finishing the outermost filter closes the whole chain.
#ifndef ORVA_INSTALL_ZLIB_FILTERS_H_
#define ORVA_INSTALL_ZLIB_FILTERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zlib.h>

#include "framework/stream.h"
#include "install/adler32.h"
#include "framework/byte_sink.h"

// Keeps a running ArchiveAdler32 over every byte passed through and forwards
// the bytes to the inner sink; with no inner sink the bytes are only counted
// into the checksum. With a limit set, a Write that would take the count past
// it fails and passes nothing on: the output of a part never exceeds the
// length its entry states, however much a small stored part inflates to.
class SAdlerFilter : public SByteSink {
 public:
  explicit SAdlerFilter(SByteSink* inner = nullptr) : m_inner(inner) {}
  explicit SAdlerFilter(std::unique_ptr<SByteSink> inner)
      : m_inner(inner.get()), m_owned(std::move(inner)) {}

  bool Write(const void* bytes, size_t count) override;
  bool Finish(bool ok) override;

  uint32_t Checksum() const { return m_checksum; }
  uint64_t ByteCount() const { return m_count; }
  // The most bytes that may pass (no limit unless set).
  void SetLimit(uint64_t maxBytes) { m_limit = maxBytes; }
  // A Write was refused because it would have passed the limit.
  bool OverLimit() const { return m_overLimit; }
  // Starts the checksum and count again (a new part through the same chain).
  void Restart() {
    m_checksum = kArchiveAdlerStart;
    m_count = 0;
    m_overLimit = false;
  }

 private:
  SByteSink* m_inner;
  std::unique_ptr<SByteSink> m_owned;
  uint32_t m_checksum = kArchiveAdlerStart;
  uint64_t m_count = 0;
  uint64_t m_limit = UINT64_MAX;
  bool m_overLimit = false;
};

// The input twin of SAdlerFilter: reads from a stream and checksums what was
// read.
class SAdlerReader {
 public:
  explicit SAdlerReader(SStream* source) : m_source(source) {}

  // As SStream::ReadSome: the number of bytes read, 0 at the end, -1 on
  // failure.
  int64_t Read(void* bytes, int64_t count);

  uint32_t Checksum() const { return m_checksum; }
  uint64_t ByteCount() const { return m_count; }

 private:
  SStream* m_source;
  uint32_t m_checksum = kArchiveAdlerStart;
  uint64_t m_count = 0;
};

// Inflates a zlib stream (RFC 1950) and passes the result on. Bytes after
// the end of the stream are not inflated. Finish fails when the stream did
// not end.
//
// The stream's header and its Adler-32 trailer are checked here, around a
// raw inflate: the trailer can then be checked against an SAdlerFilter that
// the output runs through anyway (ArchiveAdler32 differs from Adler-32 only
// in writing 0 as 65521), instead of summing every byte twice.
class SInflateFilter : public SByteSink {
 public:
  // `outputChecksum`, when given, must be a filter that starts at 1 with
  // this stream and sees exactly its output; otherwise the output is summed
  // here.
  explicit SInflateFilter(SByteSink* inner, const SAdlerFilter* outputChecksum = nullptr);
  explicit SInflateFilter(std::unique_ptr<SByteSink> inner);
  ~SInflateFilter() override;

  bool Write(const void* bytes, size_t count) override;
  bool Finish(bool ok) override;

  bool Failed() const { return m_failed; }
  bool StreamEnded() const { return m_ended; }

 private:
  void Init();
  bool TakeHeader(const uint8_t** p, size_t* count);
  // Runs inflate over the pending input with `flush`, passing output on.
  bool Run(int flush);
  bool TakeTrailer(const uint8_t* p, size_t count);
  void End();

  z_stream m_zs{};
  bool m_initialized = false;
  bool m_failed = false;
  bool m_deflateEnded = false;  // the compressed data ended; the trailer follows
  bool m_ended = false;         // the trailer arrived and matched
  bool m_finished = false;
  uint8_t m_header[2] = {};
  unsigned m_headerCount = 0;
  uint8_t m_trailer[4] = {};
  unsigned m_trailerCount = 0;
  uLong m_adler = 1;  // Adler-32 of the output, when no filter supplies it
  const SAdlerFilter* m_outputChecksum;
  SByteSink* m_inner;
  std::unique_ptr<SByteSink> m_owned;
  std::unique_ptr<uint8_t[]> m_out;
};

#endif  // ORVA_INSTALL_ZLIB_FILTERS_H_
