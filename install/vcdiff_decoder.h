// SVcdiffDecoder: applies a binary patch to a base file, streaming.
//
// The format is VCDIFF (RFC 3284) as xdelta3 writes it. We read it with our
// own decoder because the Windows installer is a statically linked 32-bit
// program that must stay small, and xdelta3 ships no library; VCDIFF is a
// published standard, so the decoder does not depend on one tool's
// internals. The patch maker runs `xdelta3 -e -S none -A -D`, which keeps to
// the standard form; what this decoder takes:
//   - the RFC header; xdelta3's application header (indicator bit 0x04,
//     which holds file names) is skipped;
//   - windows that copy from the base (VCD_SOURCE: a segment of the base,
//     read from disk by offset) or from nothing;
//   - the default code table, with its near and same address caches;
//   - xdelta3's window checksum (window indicator bit VCD_ADLER32, 0x04):
//     the standard Adler-32 of zlib (RFC 1950) over the window's output,
//     checked before any of the window is written. It is not the archive's
//     variant in install/adler32.h, which keeps 65521 unreduced.
// What it refuses, each with its own error:
//   - VCD_DECOMPRESS (secondary compression, an xdelta3 extension: lzma,
//     djw, fgk). The patch travels inside our own deflated record, which
//     shrinks it as well, and a second decompressor would grow the
//     installer;
//   - VCD_CODETABLE (a custom code table): xdelta3 never writes one, and
//     decoding one adds a second compressed form for nothing;
//   - VCD_TARGET windows (copying from earlier output): xdelta3 never
//     writes them, and reading back what was already handed to the output
//     would need the output to be readable.
//
// The patch is hostile input until its hash is checked (and even then it
// must never read outside its buffers): every integer, length and address
// is checked before it is used; a window's target length and its encoded
// length are each limited (`maxWindow`), so memory stays at most about
// twice the largest window taken, however the patch arrives; copies stay
// inside the base's segment and the output made so far; the output is
// limited to `maxTargetLength` (the length the signed manifest states).
// The first error wins and stops the decoding; each window's output is
// written only once the whole window decoded and its checksum held. A patch
// cut between two windows reads as a shorter patch (the format has no
// count of windows): the caller checks the patch's signed length and hash
// before, and the result's hash after.
#ifndef ORVA_INSTALL_VCDIFF_DECODER_H_
#define ORVA_INSTALL_VCDIFF_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/byte_sink.h"
#include "framework/sstring.h"
#include "install/patch_base.h"

// The largest target window, and the largest encoded window, taken. The
// patch maker asks xdelta3 for windows of half this size.
constexpr size_t kVcdiffMaxWindow = 16u << 20;
// The largest application header skipped (xdelta3 writes two file names).
constexpr size_t kVcdiffMaxAppHeader = 64u << 10;

class SVcdiffDecoder : public SByteSink {
 public:
  // Reads the base through `base` and writes the patched file to `target`
  // (neither owned; both must outlive the decoder). Finish passes on to
  // `target`'s Finish.
  SVcdiffDecoder(SPatchBase* base, SByteSink* target, uint64_t maxTargetLength = UINT64_MAX,
                 size_t maxWindow = kVcdiffMaxWindow);

  // Takes the next bytes of the patch in any chunking; false once anything
  // failed.
  bool Write(const void* bytes, size_t count) override;
  // Ends the patch: true when it was complete (a header and whole windows
  // only), every window decoded and the target took everything and
  // finished well. The target's Finish is called with that outcome.
  bool Finish(bool ok) override;

  bool ok() const { return !m_failed; }
  // The first error's text (empty while none).
  const SString& error() const { return m_error; }
  // The bytes of the patched file written so far.
  uint64_t targetLength() const { return m_targetLength; }

 private:
  // The result of trying to read one unit (the header or a window) from
  // the buffered bytes.
  enum class Step { kDone, kNeedMore, kFailed };

  Step ReadHeader(size_t* unitLength);
  Step ReadWindow(size_t* unitLength);
  bool DecodeWindow(const uint8_t* data, size_t dataLength, const uint8_t* inst, size_t instLength,
                    const uint8_t* addr, size_t addrLength, uint64_t sourceLength,
                    uint64_t sourceOffset, size_t targetLength);
  // Records the first error: the text of string `messageId`, with %1 filled
  // by `argument` when given.
  void Fail(int messageId, const SString& argument = SString());
  void FailDamaged();

  SPatchBase* m_base;
  SByteSink* m_target;
  uint64_t m_maxTargetLength;
  size_t m_maxWindow;

  bool m_headerRead = false;
  bool m_failed = false;
  bool m_finished = false;
  SString m_error;
  // The bytes of the unit being read, and how many it needs before reading
  // it is tried again: exactly what a unit needs is taken from Write, so
  // the buffer never holds more than one unit.
  std::string m_pending;
  size_t m_need = 0;
  // Where the unit being read starts in the patch (for error texts).
  uint64_t m_unitOffset = 0;
  std::vector<uint8_t> m_window;
  uint64_t m_targetLength = 0;
};

#endif  // ORVA_INSTALL_VCDIFF_DECODER_H_
