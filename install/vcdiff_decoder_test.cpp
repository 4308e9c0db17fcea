// The VCDIFF decoder on patches held as bytes, so it runs on every build
// (the Windows one under Wine too): a patch xdelta3 made, read back in any
// chunking; the same patch cut short at every byte and changed at every
// byte; and patches written here by hand, each breaking one rule.
// install/vcdiff_decoder_posix_test.cpp runs xdelta3 itself on many files.
#include "install/vcdiff_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/byte_sink.h"
#include "string_ids.h"

namespace {

// The files the fixture patches were made from (by
// `xdelta3 -e -9 -S none -A -D -s BASE TARGET PATCH`, and without -A for the
// one with xdelta3's application header).
std::string FixtureBase() {
  std::string text;
  char line[64];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(line, sizeof(line), "line %d of the base file\n", i);
    text += line;
  }
  return text;
}

std::string FixtureTarget() {
  std::string text;
  char line[96];
  for (int i = 0; i < 100; ++i) {
    if (i % 17 == 3) continue;
    if (i % 13 == 5) {
      std::snprintf(line, sizeof(line), "changed line %d\n", i);
      text += line;
      continue;
    }
    std::snprintf(line, sizeof(line), "line %d of the base file\n", i);
    text += line;
    if (i % 29 == 7) {
      std::snprintf(line, sizeof(line), "inserted after %d: ", i);
      text += line + std::string("xyzxyzxyzxyzxyzxyzxyzxyzxyzxyz\n");
    }
  }
  // Ends with a run of 40 'z' bytes, a stretch the base does not contain.
  return text + std::string(40, 'z') + "\n";
}

// The patch from FixtureBase to FixtureTarget, made as the comment above the fixtures says; the
// tests treat it as opaque bytes and only cut or flip them.
const uint8_t kPatch[] = {
    0xd6, 0xc3, 0xc4, 0x00, 0x00, 0x05, 0x93, 0x3a, 0x00, 0x81, 0x3f, 0x93,
    0x4d, 0x00, 0x38, 0x4b, 0x32, 0x2b, 0xc0, 0x41, 0x4e, 0x63, 0x68, 0x61,
    0x6e, 0x67, 0x65, 0x64, 0x20, 0x6c, 0x69, 0x6e, 0x65, 0x20, 0x35, 0x69,
    0x6e, 0x73, 0x65, 0x72, 0x74, 0x65, 0x64, 0x20, 0x61, 0x66, 0x74, 0x65,
    0x72, 0x20, 0x37, 0x3a, 0x20, 0x78, 0x79, 0x7a, 0x31, 0x38, 0x33, 0x31,
    0x33, 0x36, 0x34, 0x34, 0x37, 0x36, 0x35, 0x37, 0x30, 0x38, 0x33, 0x39,
    0x34, 0x39, 0x36, 0x7a, 0x0a, 0x13, 0x36, 0x13, 0x2a, 0x0f, 0x43, 0x31,
    0x01, 0x15, 0x23, 0x1b, 0x43, 0x81, 0x79, 0x2d, 0x03, 0x42, 0x53, 0x82,
    0x02, 0x2d, 0x03, 0x63, 0x7e, 0x2f, 0x03, 0x53, 0x20, 0x43, 0x81, 0x17,
    0x2d, 0x03, 0x33, 0x81, 0x50, 0x53, 0x32, 0x63, 0x20, 0x02, 0x63, 0x81,
    0x49, 0x2f, 0x03, 0x53, 0x20, 0x43, 0x65, 0x2d, 0x03, 0x33, 0x82, 0x14,
    0x2d, 0x03, 0x53, 0x53, 0x33, 0x81, 0x28, 0x2f, 0x03, 0x53, 0x20, 0x52,
    0x23, 0x15, 0x03, 0x33, 0x4c, 0x00, 0x28, 0x02, 0x00, 0x4e, 0x41, 0x03,
    0x71, 0x82, 0x68, 0x82, 0x11, 0x2b, 0x82, 0x23, 0x82, 0x1a, 0x85, 0x59,
    0x10, 0x81, 0x16, 0x82, 0x55, 0x81, 0x2f, 0x81, 0x69, 0x89, 0x45, 0x5c,
    0x85, 0x43, 0x11, 0x81, 0x48, 0x82, 0x6e, 0x81, 0x16, 0x82, 0x23, 0x82,
    0x2c, 0x6c, 0x85, 0x43, 0x11, 0x81, 0x27, 0x87, 0x66, 0x32,
};
// The same two files patched without -A, so this patch carries xdelta3's application header, which
// the decoder must skip to produce the same target.
const uint8_t kPatchWithAppHeader[] = {
    0xd6, 0xc3, 0xc4, 0x00, 0x04, 0x07, 0x66, 0x62, 0x2f, 0x2f, 0x66, 0x61,
    0x2f, 0x05, 0x93, 0x3a, 0x00, 0x81, 0x3f, 0x93, 0x4d, 0x00, 0x38, 0x4b,
    0x32, 0x2b, 0xc0, 0x41, 0x4e, 0x63, 0x68, 0x61, 0x6e, 0x67, 0x65, 0x64,
    0x20, 0x6c, 0x69, 0x6e, 0x65, 0x20, 0x35, 0x69, 0x6e, 0x73, 0x65, 0x72,
    0x74, 0x65, 0x64, 0x20, 0x61, 0x66, 0x74, 0x65, 0x72, 0x20, 0x37, 0x3a,
    0x20, 0x78, 0x79, 0x7a, 0x31, 0x38, 0x33, 0x31, 0x33, 0x36, 0x34, 0x34,
    0x37, 0x36, 0x35, 0x37, 0x30, 0x38, 0x33, 0x39, 0x34, 0x39, 0x36, 0x7a,
    0x0a, 0x13, 0x36, 0x13, 0x2a, 0x0f, 0x43, 0x31, 0x01, 0x15, 0x23, 0x1b,
    0x43, 0x81, 0x79, 0x2d, 0x03, 0x42, 0x53, 0x82, 0x02, 0x2d, 0x03, 0x63,
    0x7e, 0x2f, 0x03, 0x53, 0x20, 0x43, 0x81, 0x17, 0x2d, 0x03, 0x33, 0x81,
    0x50, 0x53, 0x32, 0x63, 0x20, 0x02, 0x63, 0x81, 0x49, 0x2f, 0x03, 0x53,
    0x20, 0x43, 0x65, 0x2d, 0x03, 0x33, 0x82, 0x14, 0x2d, 0x03, 0x53, 0x53,
    0x33, 0x81, 0x28, 0x2f, 0x03, 0x53, 0x20, 0x52, 0x23, 0x15, 0x03, 0x33,
    0x4c, 0x00, 0x28, 0x02, 0x00, 0x4e, 0x41, 0x03, 0x71, 0x82, 0x68, 0x82,
    0x11, 0x2b, 0x82, 0x23, 0x82, 0x1a, 0x85, 0x59, 0x10, 0x81, 0x16, 0x82,
    0x55, 0x81, 0x2f, 0x81, 0x69, 0x89, 0x45, 0x5c, 0x85, 0x43, 0x11, 0x81,
    0x48, 0x82, 0x6e, 0x81, 0x16, 0x82, 0x23, 0x82, 0x2c, 0x6c, 0x85, 0x43,
    0x11, 0x81, 0x27, 0x87, 0x66, 0x32,
};

// Copies raw bytes into a std::string so patches can be cut with substr and changed byte by byte.
std::string Bytes(const uint8_t* bytes, size_t count) {
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

// What one decoding left behind: Finish's result, the output collected, the first error's text,
// and whether the sink's Finish was called.
struct SOutcome {
  bool ok = false;
  std::string target;
  SString error;
  bool targetFinished = false;
};

// Decodes `patch` against `base`, handing it over `chunk` bytes at a time.
SOutcome Decode(const std::string& patch, const std::string& base, size_t chunk = SIZE_MAX,
                uint64_t maxTarget = UINT64_MAX, size_t maxWindow = kVcdiffMaxWindow) {
  SOutcome outcome;
  SMemoryPatchBase source(base);
  SStringSink sink(&outcome.target, &outcome.targetFinished);
  SVcdiffDecoder decoder(&source, &sink, maxTarget, maxWindow);
  // Stops handing bytes over at the first false from Write, as a caller would, and passes that
  // result to Finish; Finish runs even after a failure, so the tests can check the sink was
  // finished.
  bool writing = true;
  // With chunk SIZE_MAX the whole patch goes in one Write; with chunk 1 every unit boundary falls
  // inside some call.
  for (size_t at = 0; writing && at < patch.size(); at += chunk) {
    const size_t count = std::min(chunk, patch.size() - at);
    writing = decoder.Write(patch.data() + at, count);
  }
  outcome.ok = decoder.Finish(writing);
  outcome.error = decoder.error();
  return outcome;
}

TEST(VcdiffDecoderTest, XdeltaPatchesDecodeInAnyChunking) {
  const std::string base = FixtureBase(), target = FixtureTarget();
  const std::string patches[] = {Bytes(kPatch, sizeof(kPatch)),
                                 Bytes(kPatchWithAppHeader, sizeof(kPatchWithAppHeader))};
  for (const std::string& patch : patches) {
    // Chunks of 1, 2, 7 and 64 split the header, the window lengths and the sections at many
    // different places; each chunking must give the same target.
    for (size_t chunk : {SIZE_MAX, size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
      const SOutcome outcome = Decode(patch, base, chunk);
      EXPECT_TRUE(outcome.ok) << chunk << ": " << outcome.error.c_str();
      EXPECT_TRUE(outcome.targetFinished);
      EXPECT_EQ(outcome.target, target) << chunk;
    }
  }
}

// Cut anywhere short of its end, the patch fails as incomplete and nothing
// of the unfinished window reaches the output. Cut right after its header
// it is a patch of no windows, which makes an empty file: the format
// cannot tell, the patch's signed length and hash and the target's hash
// do.
TEST(VcdiffDecoderTest, APatchCutShortAtEveryByteFails) {
  const std::string base = FixtureBase();
  const std::string patch = Bytes(kPatch, sizeof(kPatch));
  // Four magic bytes and the header indicator byte; a cut of exactly this length is a complete
  // patch of no windows.
  const size_t kHeaderLength = 5;
  for (size_t length = 0; length < patch.size(); ++length) {
    const SOutcome outcome = Decode(patch.substr(0, length), base);
    // Only the cut that leaves the bare header decodes, to an empty file; every other length,
    // including 0, is refused as truncated.
    EXPECT_EQ(outcome.ok, length == kHeaderLength) << length;
    if (length != kHeaderLength) {
      EXPECT_STREQ(outcome.error.c_str(), SString(kStrVcdiffTruncated).c_str()) << length;
    }
    // The target must be empty at every cut, so any output reaching the sink before the patch's
    // end fails the test; a window's output is written only after the whole window decoded.
    EXPECT_TRUE(outcome.target.empty()) << length;
    EXPECT_TRUE(outcome.targetFinished) << length;
  }
}

// Any one byte changed: decoded or refused with a reason, never a crash or
// a read outside the buffers (the sanitizers watch), and never the wrong
// bytes passed off as right when the checksum covers them.
TEST(VcdiffDecoderTest, EveryChangedByteIsDecodedOrRefused) {
  const std::string base = FixtureBase(), target = FixtureTarget();
  const std::string patch = Bytes(kPatch, sizeof(kPatch));
  for (size_t at = 0; at < patch.size(); ++at) {
    // Three flips per byte: the lowest bit, the top bit (which turns an integer's continuation bit
    // on or off) and all eight bits.
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::string changed = patch;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      const SOutcome outcome = Decode(changed, base);
      // A change that still decodes must give exactly the target; a refusal must carry a reason.
      if (outcome.ok) {
        EXPECT_EQ(outcome.target, target) << at;
      } else {
        EXPECT_FALSE(outcome.error.IsEmpty()) << at;
      }
    }
  }
}

// Writes patches by hand: RFC 3284 integers, a header, windows.
class SPatchWriter {
 public:
  // Writes the four magic bytes (version 0) and the header indicator; the tests pass 0x01, 0x02,
  // 0x04 or 0x08 to reach each header refusal.
  SPatchWriter& Header(uint8_t indicator = 0) {
    m_bytes += std::string("\xD6\xC3\xC4\x00", 4);
    m_bytes += static_cast<char>(indicator);
    return *this;
  }
  // RFC 3284's integer: base-128 digits, most significant first, each but the last with 0x80 set;
  // 300 becomes 0x82 0x2C, and 0 is one zero byte.
  static std::string Integer(uint64_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0) bytes.insert(0, 1, static_cast<char>(0x80 | (value & 0x7F)));
    return bytes;
  }
  // A window: `indicator` (VCD_SOURCE 1, VCD_TARGET 2, VCD_ADLER32 4), the
  // base's segment, the target's length and the three sections; the
  // checksum is written when the indicator asks for it.
  SPatchWriter& Window(uint8_t indicator, uint64_t sourceLength, uint64_t sourceOffset,
                       uint64_t targetLength, const std::string& data, const std::string& inst,
                       const std::string& addr, uint32_t checksum = 0) {
    // The delta encoding: the target length, a delta indicator of 0 (no compressed sections), then
    // the three section lengths; it is built whole first so its own length can be written before
    // it.
    std::string encoding = Integer(targetLength) + std::string(1, '\0') + Integer(data.size()) +
                           Integer(inst.size()) + Integer(addr.size());
    // The Adler-32 sits between the section lengths and the sections, as four bytes, high byte
    // first.
    if (indicator & 4) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        encoding += static_cast<char>((checksum >> shift) & 0xFF);
      }
    }
    encoding += data + inst + addr;
    m_bytes += static_cast<char>(indicator);
    // Indicator bits 1 and 2 each mean a segment, so the segment's length and offset are written
    // when either is set.
    if (indicator & 3) m_bytes += Integer(sourceLength) + Integer(sourceOffset);
    // The window ends with the encoding's length, then the encoding itself.
    m_bytes += Integer(encoding.size()) + encoding;
    return *this;
  }
  SPatchWriter& Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// Instruction codes of the default table.
const char kAddSizeFollows = 1;    // ADD, its size in the instruction section
// With mode 0 the address is an offset into the base's segment followed by the output made so far.
const char kCopySelfSizeFollows = 19;  // COPY mode 0 (an absolute address)
// With mode 1 the address counts back from the current position: a value v means here minus v.
const char kCopyHereSizeFollows = 35;  // COPY mode 1 (back from here)
// RUN repeats the one next byte of the data section, size times.
const char kRunSizeFollows = 0;

// An instruction whose size in the table is 0, so its size follows as an integer:
// Inst(kAddSizeFollows, 3) is the bytes 0x01 0x03.
std::string Inst(char code, uint64_t size) {
  return std::string(1, code) + SPatchWriter::Integer(size);
}

TEST(VcdiffDecoderTest, HandWrittenPatchesOfEachInstructionDecode) {
  const std::string base = "0123456789abcdef";
  // Against the 16-byte base: address 2 in the segment of 6 at offset 10 reads "cdef"; the segment
  // "ef" copied 6 long runs into its own output, giving "efefef"; after adding "ab", mode 1 with
  // value 2 points back to 0 and copies 5 overlapping bytes; the first checksum window copies
  // "123" from address 1.
  const struct {
    const char* what;
    std::string patch;
    std::string target;
  } cases[] = {
      {"no window: an empty target", SPatchWriter().Header().bytes(), ""},
      {"an add", SPatchWriter().Header().Window(0, 0, 0, 3, "xyz", Inst(kAddSizeFollows, 3), "").bytes(),
       "xyz"},
      {"a run", SPatchWriter().Header().Window(0, 0, 0, 5, "q", Inst(kRunSizeFollows, 5), "").bytes(),
       "qqqqq"},
      {"a copy from the base's segment",
       SPatchWriter().Header().Window(1, 6, 10, 4, "", Inst(kCopySelfSizeFollows, 4), "\x02").bytes(),
       "cdef"},
      {"a copy that runs from the base into the output",
       SPatchWriter()
           .Header()
           .Window(1, 2, 14, 6, "", Inst(kCopySelfSizeFollows, 6), std::string(1, '\0'))
           .bytes(),
       "efefef"},
      {"an overlapping copy of the output",
       SPatchWriter()
           .Header()
           .Window(0, 0, 0, 7, "ab", Inst(kAddSizeFollows, 2) + Inst(kCopyHereSizeFollows, 5),
                   "\x02")
           .bytes(),
       "abababa"},
      {"two windows with checksums",
       SPatchWriter()
           .Header()
           .Window(5, 16, 0, 3, "", Inst(kCopySelfSizeFollows, 3), "\x01", 0x012D0097)
           .Window(4, 0, 0, 1, "!", Inst(kAddSizeFollows, 1), "", 0x00220022)
           .bytes(),
       "123!"},
  };
  // The checksums above are zlib's Adler-32 of each window's output: for "123", a = 1+49+50+51 =
  // 151 (0x97) and b = 50+100+151 = 301 (0x12D); for "!", a = b = 34 (0x22).
  for (const auto& c : cases) {
    const SOutcome outcome = Decode(c.patch, base);
    EXPECT_TRUE(outcome.ok) << c.what << ": " << outcome.error.c_str();
    EXPECT_EQ(outcome.target, c.target) << c.what;
  }
}

TEST(VcdiffDecoderTest, PatchesBreakingARuleAreRefusedWithTheirReason) {
  const std::string base = "0123456789abcdef";
  // Builds the expected message text, with %1 filled when an argument is given.
  auto text = [](int id, const char* argument = nullptr) {
    return std::string(
        (argument == nullptr ? SString(id) : SString::Substitute(SString(id), argument)).c_str());
  };
  const std::string add = Inst(kAddSizeFollows, 3);
  // The error argument is where the failing unit starts: "0" for the header, "5" for the first
  // window after the 5-byte header; "64" is the limit passed as maxWindow.
  const struct {
    const char* what;
    // The raw compressed-sections window is indicator 0, length 10, target length 3, delta
    // indicator 1, section lengths 3, 2 and 0, then their 5 bytes; the long integer is ten 0xFF
    // bytes and 0x7F, eleven 7-bit digits or 77 bits.
    std::string patch;
    std::string error;
    // Each case keeps these defaults unless it tests a limit: 64 bytes for the two window cases,
    // and 5 bytes of output for "more output than allowed", whose two windows make 3+3.
    size_t maxWindow = kVcdiffMaxWindow;
    uint64_t maxTarget = UINT64_MAX;
  } cases[] = {
      {"bad magic", "\xD6\xC3\xC5" + std::string(2, '\0'), text(kStrVcdiffNotAPatch)},
      {"another version", std::string("\xD6\xC3\xC4\x01\x00", 5), text(kStrVcdiffNotAPatch)},
      {"an unknown header bit", SPatchWriter().Header(0x08).bytes(), text(kStrVcdiffNotAPatch)},
      {"secondary compression", SPatchWriter().Header(0x01).Raw("\x02").bytes(),
       text(kStrVcdiffSecondaryCompression)},
      {"a code table of its own", SPatchWriter().Header(0x02).Raw("\x01\x00").bytes(),
       text(kStrVcdiffCodeTable)},
      {"an application header past its limit",
       SPatchWriter().Header(0x04).Raw(SPatchWriter::Integer(kVcdiffMaxAppHeader + 1)).bytes(),
       text(kStrVcdiffDamaged, "0")},
      {"a window that copies from earlier output",
       SPatchWriter().Header().Window(2, 1, 0, 1, "", Inst(kCopySelfSizeFollows, 1), "\x00").bytes(),
       text(kStrVcdiffTargetWindow)},
      {"a segment past the base's end",
       SPatchWriter().Header().Window(1, 8, 9, 1, "", Inst(kCopySelfSizeFollows, 1), "\x00").bytes(),
       text(kStrVcdiffOutsideBase, "5")},
      {"a segment offset that wraps",
       SPatchWriter()
           .Header()
           .Window(1, 2, UINT64_MAX - 1, 1, "", Inst(kCopySelfSizeFollows, 1), "\x00")
           .bytes(),
       text(kStrVcdiffOutsideBase, "5")},
      {"a copy address past the segment and the output",
       SPatchWriter().Header().Window(1, 4, 0, 2, "", Inst(kCopySelfSizeFollows, 2), "\x04").bytes(),
       text(kStrVcdiffDamaged, "5")},
      {"a copy back past the start",
       SPatchWriter().Header().Window(0, 0, 0, 2, "", Inst(kCopyHereSizeFollows, 2), "\x01").bytes(),
       text(kStrVcdiffDamaged, "5")},
      {"a target window past the limit",
       SPatchWriter().Header().Window(0, 0, 0, 65, "x", Inst(kRunSizeFollows, 65), "").bytes(),
       text(kStrVcdiffWindowTooLarge, "64"), 64},
      {"an encoded window past the limit",
       SPatchWriter().Header().Window(0, 0, 0, 64, std::string(64, 'x'), Inst(kAddSizeFollows, 64), "").bytes(),
       text(kStrVcdiffWindowTooLarge, "64"), 64},
      {"more output than allowed",
       SPatchWriter().Header().Window(0, 0, 0, 3, "xyz", add, "").Window(0, 0, 0, 3, "xyz", add, "").bytes(),
       text(kStrVcdiffTooLong, "5"), kVcdiffMaxWindow, 5},
      {"a bad checksum",
       SPatchWriter().Header().Window(4, 0, 0, 3, "xyz", add, "", 0x12345678).bytes(),
       text(kStrVcdiffChecksum, "5")},
      {"an add past the data section",
       SPatchWriter().Header().Window(0, 0, 0, 3, "xy", add, "").bytes(), text(kStrVcdiffDamaged, "5")},
      {"an instruction past the window",
       SPatchWriter().Header().Window(0, 0, 0, 2, "xyz", add, "").bytes(), text(kStrVcdiffDamaged, "5")},
      {"a window left short",
       SPatchWriter().Header().Window(0, 0, 0, 4, "xyz", add, "").bytes(), text(kStrVcdiffDamaged, "5")},
      {"data left over", SPatchWriter().Header().Window(0, 0, 0, 3, "xyzw", add, "").bytes(),
       text(kStrVcdiffDamaged, "5")},
      {"compressed sections without secondary compression",
       SPatchWriter().Header().Raw(std::string("\x00\x0A\x03\x01\x03\x02\x00", 7) + "xyz" + add).bytes(),
       text(kStrVcdiffDamaged, "5")},
      {"an integer past 64 bits",
       SPatchWriter().Header().Raw("\x00" + std::string(10, '\xFF') + "\x7F").bytes(),
       text(kStrVcdiffDamaged, "5")},
      {"both window sources",
       SPatchWriter().Header().Raw(std::string("\x03\x00\x00\x00", 4)).bytes(),
       text(kStrVcdiffDamaged, "5")},
  };
  // Segment length 8 at offset 9 ends at 17, past the base's 16 bytes; UINT64_MAX-1 plus 2 wraps
  // to 0 and is refused alike; a mode 0 address of 4 equals the segment's 4 plus 0 bytes made; a
  // mode 1 value of 1 with nothing made points before the start.
  for (const auto& c : cases) {
    const SOutcome outcome = Decode(c.patch, base, SIZE_MAX, c.maxTarget, c.maxWindow);
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_EQ(std::string(outcome.error.c_str()), c.error) << c.what;
    // Refused patches still close the sink, since the decoder's Finish passes on to the target's
    // Finish.
    EXPECT_TRUE(outcome.targetFinished) << c.what;
    // A byte at a time: the same refusal.
    const SOutcome slow = Decode(c.patch, base, 1, c.maxTarget, c.maxWindow);
    EXPECT_EQ(std::string(slow.error.c_str()), c.error) << c.what << " (a byte at a time)";
  }
}

// The output's failure is the decoder's: the caller learns the target was
// not written.
class SRefusingSink : public SByteSink {
 public:
  // Refuses every write and its Finish, so the decoder's first handed-over window fails.
  bool Write(const void*, size_t) override { return false; }
  bool Finish(bool) override { return false; }
};

TEST(VcdiffDecoderTest, AnOutputThatFailsFailsThePatch) {
  SMemoryPatchBase base("");
  SRefusingSink sink;
  SVcdiffDecoder decoder(&base, &sink);
  const std::string patch =
      SPatchWriter().Header().Window(0, 0, 0, 3, "xyz", Inst(kAddSizeFollows, 3), "").bytes();
  // The one window is whole within this Write, so it is decoded and handed to the sink inside this
  // call, and the sink's refusal shows here rather than at Finish.
  EXPECT_FALSE(decoder.Write(patch.data(), patch.size()));
  // Finish(true) still fails once the decoder has failed, and the error kept is the first one, the
  // write's.
  EXPECT_FALSE(decoder.Finish(true));
  EXPECT_STREQ(decoder.error().c_str(), SString(kStrVcdiffCannotWrite).c_str());
}

}  // namespace
