// Tests of the unpacking stream: checksum, scrambling register, part
// descrambler, filters and the file unpacker, fed by the part writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "install/adler32.h"
#include "install/archive_builder.h"
#include "install/archive_descrambler.h"
#include "packlist/descrambler.h"
#include "install/file_unpacker.h"
#include "install/deflate_filter.h"
#include "install/zlib_filters.h"
#include "packlist/pack_entry.h"
#include "tests/test_util.h"

namespace {

// The checksum exactly as the rule reads, byte by byte.
uint32_t ReferenceAdler(uint32_t value, const std::string& bytes) {
  // Reduces only when a sum exceeds 65521, one subtraction per byte. A sum of exactly 65521
  // therefore stays as it is, which the next test relies on. The start value's low half is s1 and
  // its high half is s2.
  uint32_t s1 = value & 0xFFFF, s2 = value >> 16;
  for (unsigned char c : bytes) {
    s1 += c;
    if (s1 > 65521) s1 -= 65521;
    s2 += s1;
    if (s2 > 65521) s2 -= 65521;
  }
  return (s2 << 16) | s1;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Appends words in a scrambled but fixed order: i = 0 gives "archive ", i = 1 gives "record ", and
// i = 3 gives (21 + 1) % 6 = 4, "zlib ".
std::string TextBytes(size_t n) {
  static const char* words[] = {"archive ", "record ", "the ", "part ", "zlib ", "data\n"};
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += words[(i * 7 + i / 3) % 6];
  s.resize(n);
  return s;
}

// Encodes one part of `body` (already compressed when the method is zlib).
std::string EncodePart(const std::string& body, uint32_t method, uint32_t key = 0x12345678) {
  std::string stored;
  SStringSink out(&stored);
  // The key is fixed, so the same arguments always give the same stored bytes.
  SArchivePartWriter part(&out, key, method);
  EXPECT_TRUE(part.Write(body.data(), body.size()));
  EXPECT_TRUE(part.Finish(true));
  // The writer's own count must agree with what reached the sink.
  EXPECT_EQ(part.StoredLength(), static_cast<int64_t>(stored.size()));
  return stored;
}

std::string Deflate(const std::string& data) {
  std::string out;
  SStringSink sink(&out);
  SDeflateFilter deflater(&sink);
  EXPECT_TRUE(deflater.Write(data.data(), data.size()));
  EXPECT_TRUE(deflater.Finish(true));
  return out;
}

uint32_t Checksum(const std::string& data) {
  return ArchiveAdler32(kArchiveAdlerStart, data.data(), data.size());
}

struct Record {
  std::string bytes;
  int32_t cdatalen = 0;
  uint32_t datachk = kArchiveAdlerStart;
  int32_t datalen = 0;
  int32_t crsrclen = 0;
  uint32_t rsrcchk = kArchiveAdlerStart;
  int32_t rsrclen = 0;

  SRecordLayout Layout() const {
    return SRecordLayout{.cdatalen = cdatalen,
                         .datachk = datachk,
                         .datalen = datalen,
                         .crsrclen = crsrclen,
                         .rsrcchk = rsrcchk,
                         .rsrclen = rsrclen};
  }
  // The data part alone.
  SRecordLayout DataLayout() const {
    return SRecordLayout{.cdatalen = cdatalen, .datachk = datachk, .datalen = datalen};
  }
};

Record MakeRecord(const std::string& data, uint32_t dataMethod, const std::string* rsrc = nullptr,
                  uint32_t rsrcMethod = kMethodRawTag) {
  Record r;
  if (!data.empty() || dataMethod != 0) {
    // A zlib part holds a complete zlib stream; its checksum and lengths still describe the
    // unpacked bytes.
    std::string body = dataMethod == kMethodZlibTag ? Deflate(data) : data;
    // A data part is made unless the data is empty and the method is 0. So empty data with the raw
    // tag still gets a 16-byte part, while method 0 means no data part. The data and resource
    // parts use different keys.
    r.bytes = EncodePart(body, dataMethod, 0xC0FFEE11);
    r.cdatalen = static_cast<int32_t>(r.bytes.size());
    r.datachk = Checksum(data);
    r.datalen = static_cast<int32_t>(data.size());
  }
  if (rsrc != nullptr) {
    std::string body = rsrcMethod == kMethodZlibTag ? Deflate(*rsrc) : *rsrc;
    std::string part = EncodePart(body, rsrcMethod, 0x0BADF00D);
    r.crsrclen = static_cast<int32_t>(part.size());
    r.rsrcchk = Checksum(*rsrc);
    r.rsrclen = static_cast<int32_t>(rsrc->size());
    // The resource part follows the data part directly, as the unpacker expects.
    r.bytes += part;
  }
  return r;
}

// Runs a record through an unpacker into memory, `chunk` bytes per Write
// (0: all at once). Returns whether Finish succeeded.
bool UnpackToMemory(const Record& r, size_t chunk, std::string* out) {
  out->clear();
  SFileUnpacker unpacker(std::make_unique<SStringSink>(out), r.Layout());
  bool ok = true;
  // A chunk of 0 becomes size + 1, so the record goes in a single `Write`.
  if (chunk == 0) chunk = r.bytes.size() + 1;
  for (size_t i = 0; i < r.bytes.size() && ok; i += chunk) {
    ok = unpacker.Write(r.bytes.data() + i, std::min(chunk, r.bytes.size() - i));
  }
  // `Finish` is called even after a failed `Write`, and it is given that result.
  return unpacker.Finish(ok);
}

TEST(ArchiveAdler32Test, MatchesTheRuleForAnyStartAndLength) {
  const std::string data = RandomBytes(20000, 7) + std::string(12000, '\xFF');
  const uint32_t starts[] = {1, 0, 0xFFF1FFF1, 0xFFF0FFF0, 0x12345678, 0xFFFFFFFF, 0x0000FFF2};
  for (uint32_t start : starts) {
    // The lengths include 5551-byte and 5552-byte boundaries, where a blocked Adler-32 usually
    // defers its modulo.
    for (size_t len : {size_t{0}, size_t{1}, size_t{7}, size_t{5552}, size_t{5553}, data.size()}) {
      std::string slice = data.substr(0, len);
      EXPECT_EQ(ArchiveAdler32(start, slice.data(), slice.size()), ReferenceAdler(start, slice))
          << std::hex << start << " len " << std::dec << len;
    }
  }
}

TEST(ArchiveAdler32Test, SumOfExactly65521IsNotReduced) {
  // s1 = 1 + 256 * 255 + 240 = 65521: RFC 1950 would make it 0.
  std::string data(256, '\xFF');
  // 1 + 255 × 256 + 240 = 65521.
  data += '\xF0';
  const uint32_t sum = ArchiveAdler32(kArchiveAdlerStart, data.data(), data.size());
  EXPECT_EQ(sum & 0xFFFF, 65521u);
  EXPECT_EQ(sum, ReferenceAdler(1, data));
  // A known value where no sum reaches the bound: same as plain Adler-32.
  EXPECT_EQ(ArchiveAdler32(1, "Wikipedia", 9), 0x11E60398u);
}

TEST(ScrambleRegisterTest, TablesMatchTheBitRule) {
  std::mt19937 gen(3);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t start = gen();
    const uint8_t c = static_cast<uint8_t>(gen());
    uint32_t reg = start;
    uint8_t k = 0;
    // Eight register steps build the key byte, most significant bit first. The plain byte is
    // cipher ^ key and is then XORed into the register; the table version must match both the
    // output byte and the final register.
    for (int b = 0; b < 8; ++b) k = static_cast<uint8_t>((k << 1) | ScrambleRegisterStep(reg));
    const uint8_t p = static_cast<uint8_t>(c ^ k);
    reg ^= p;
    SScrambleRegister table(start);
    ASSERT_EQ(table.DescrambleByte(c), p);
    ASSERT_EQ(table.Value(), reg);
  }
}

TEST(ScrambleRegisterTest, RunsMatchBytesAndScrambleInverts) {
  const std::string plain = RandomBytes(1000, 11);
  for (size_t len :
       {size_t{0}, size_t{5}, size_t{8}, size_t{9}, size_t{15}, size_t{17}, size_t{64}, size_t{1000}}) {
    SScrambleRegister a(0xDEADBEEF), b(0xDEADBEEF), c(0xDEADBEEF);
    std::vector<uint8_t> scrambled(len), bulk(len);
    a.Scramble(reinterpret_cast<const uint8_t*>(plain.data()), scrambled.data(), len);
    b.Descramble(scrambled.data(), bulk.data(), len);
    for (size_t i = 0; i < len; ++i) {
      ASSERT_EQ(c.DescrambleByte(scrambled[i]), static_cast<uint8_t>(plain[i])) << i;
    }
    EXPECT_EQ(std::string(bulk.begin(), bulk.end()), plain.substr(0, len));
    EXPECT_EQ(b.Value(), c.Value());
    // Scrambling and both kinds of descrambling must leave the register in the same state.
    EXPECT_EQ(a.Value(), c.Value());
  }
}

TEST(ArchiveDescramblerTest, PassesPayloadAndHoldsBackTheChecksum) {
  // The delivered payload starts with the four-byte method tag "raw " ahead of the body.
  const std::string payload = "raw hello";
  const std::string part = EncodePart("hello", kMethodRawTag);
  for (size_t chunk : {size_t{1}, size_t{3}, part.size()}) {
    std::string got;
    SStringSink sink(&got);
    SArchiveDescrambler d(&sink);
    d.BeginPart();
    for (size_t i = 0; i < part.size(); i += chunk) {
      ASSERT_TRUE(d.WritePart(part.data() + i, std::min(chunk, part.size() - i)));
    }
    EXPECT_TRUE(d.EndPart());
    EXPECT_EQ(got, payload);
  }
}

TEST(InflateFilterTest, ChecksTheZlibHeaderAndTrailer) {
  const std::string data = TextBytes(70000);
  const std::string z = Deflate(data);
  std::string fdict = z;
  {
    // FDICT set, with the header check made right again.
    const unsigned cmf = static_cast<uint8_t>(z[0]);
    // Keeps FLG's two level bits and sets FDICT, then picks FCHECK so that CMF × 256 + FLG is a
    // multiple of 31. For example, CMF 0x78 with base 0xA0 gives 30880, which leaves 4 modulo 31,
    // so FCHECK 27 makes FLG 0xBB.
    const unsigned base = (static_cast<uint8_t>(z[1]) & 0xC0) | 0x20;
    fdict[1] = static_cast<char>(base + (31 - (cmf * 256 + base) % 31) % 31);
  }
  struct Case {
    const char* what;
    std::string stream;
    bool ok;
  };
  // Bytes after a complete stream are accepted. A changed or cut trailer, a wrong header check, a
  // preset dictionary or no input at all must fail.
  const Case cases[] = {
      {"whole stream", z, true},
      {"bytes after the stream", z + "garbage", true},
      {"trailer changed", z.substr(0, z.size() - 1) + static_cast<char>(z.back() ^ 1), false},
      {"trailer cut short", z.substr(0, z.size() - 2), false},
      {"header check wrong", static_cast<char>(z[0]) + std::string(1, static_cast<char>(z[1] ^ 1)) + z.substr(2), false},
      {"preset dictionary", fdict, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    for (bool withFilter : {false, true}) {
      for (size_t chunk : {size_t{1}, size_t{1000}, c.stream.size() + 1}) {
        std::string out;
        SStringSink sink(&out);
        SAdlerFilter adler(&sink);
        // Each case runs with and without the second argument, in chunks of 1, 1000 and the whole
        // stream.
        SInflateFilter inflater(&adler, withFilter ? &adler : nullptr);
        bool ok = true;
        for (size_t i = 0; i < c.stream.size() && ok; i += chunk) {
          ok = inflater.Write(c.stream.data() + i, std::min(chunk, c.stream.size() - i));
        }
        ok = inflater.Finish(ok);
        EXPECT_EQ(ok, c.ok) << c.what << " filter " << withFilter << " chunk " << chunk;
        if (c.ok) {
          EXPECT_TRUE(out == data) << c.what;
        }
      }
    }
  }
}

TEST(FileUnpackerTest, RoundTripsEveryShapeInAnyChunking) {
  const std::string text = TextBytes(100000);
  const std::string random = RandomBytes(70000, 5);
  const std::string rsrc = "resource fork bytes";
  struct Case {
    const char* what;
    std::string data;
    uint32_t method;
    bool withRsrc;
  };
  const Case cases[] = {
      {"zlib text", text, kMethodZlibTag, false},
      {"raw random", random, kMethodRawTag, false},
      {"zlib random", random, kMethodZlibTag, false},
      {"one byte raw", "x", kMethodRawTag, false},
      {"one byte zlib", "x", kMethodZlibTag, false},
      {"raw tag only (16 stored bytes)", "", kMethodRawTag, false},
      {"zlib data and resource", text.substr(0, 3000), kMethodZlibTag, true},
      {"resource only", "", 0, true},
  };
  for (const Case& c : cases) {
    // The "resource only" case uses method 0 with empty data, so its record holds just a resource
    // part.
    Record r = MakeRecord(c.data, c.method, c.withRsrc ? &rsrc : nullptr);
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}}) {
      if (chunk == 1 && r.bytes.size() > 20000) continue;  // same path, just slow
      std::string out;
      EXPECT_TRUE(UnpackToMemory(r, chunk, &out)) << c.what << " chunk " << chunk;
      EXPECT_TRUE(out == c.data) << c.what << " chunk " << chunk;
    }
  }
}

TEST(FileUnpackerTest, EveryChangedStoredByteFails) {
  const std::string rsrc = "rsrc";
  // One record has zlib data plus a raw resource part; the other is a single raw part.
  const Record zlibRecord = MakeRecord(TextBytes(300), kMethodZlibTag, &rsrc);
  const Record rawRecord = MakeRecord("some raw bytes", kMethodRawTag);
  for (const Record* r : {&zlibRecord, &rawRecord}) {
    for (size_t i = 0; i < r->bytes.size(); ++i) {
      // Flipping a low and a high bit of every stored byte (key, marker, tag, payload or trailer)
      // must make unpacking fail.
      for (uint8_t flip : {0x01, 0x80}) {
        Record bad = *r;
        bad.bytes[i] = static_cast<char>(bad.bytes[i] ^ flip);
        std::string out;
        EXPECT_FALSE(UnpackToMemory(bad, 0, &out)) << "byte " << i << " of " << r->bytes.size();
      }
    }
  }
}

TEST(FileUnpackerTest, RefusesMalformedRecords) {
  const std::string data = "hello, world";
  const Record good = MakeRecord(data, kMethodRawTag);
  struct Case {
    const char* what;
    Record record;
  };
  std::vector<Case> cases;
  {
    Record r = good;
    r.datachk ^= 1;
    cases.push_back({"wrong data checksum", r});
  }
  {
    Record r = good;
    // Drops the last trailer byte.
    r.bytes.pop_back();
    cases.push_back({"record cut short", r});
  }
  {
    Record r = good;
    // One stored byte beyond both stated part lengths.
    r.bytes += "x";
    cases.push_back({"bytes beyond the last part", r});
  }
  {
    Record r = good;
    // The data part now takes in the extra byte after its trailer, so the trailer is no longer
    // where the checksum expects it.
    r.cdatalen += 1;
    r.bytes += "x";
    cases.push_back({"data part longer than its contents", r});
  }
  {
    Record r;
    r.bytes = EncodePart(data, 0x6C7A6D61);  // "lzma"
    r.cdatalen = static_cast<int32_t>(r.bytes.size());
    r.datachk = Checksum(data);
    r.datalen = static_cast<int32_t>(data.size());
    cases.push_back({"unknown method tag", r});
  }
  {
    Record r;
    r.bytes = EncodePart("not a zlib stream", kMethodZlibTag);
    r.cdatalen = static_cast<int32_t>(r.bytes.size());
    // `datachk` stays at its start value, so only the bad stream can cause the failure.
    r.datalen = 1000;
    cases.push_back({"zlib error", r});
  }
  {
    std::string z = Deflate(data);
    // Cuts the four-byte zlib trailer and two bytes of compressed data. The checksum states the
    // first three bytes, so only the short stream is left to fail.
    z.resize(z.size() - 6);
    Record r;
    r.bytes = EncodePart(z, kMethodZlibTag);
    r.cdatalen = static_cast<int32_t>(r.bytes.size());
    r.datachk = Checksum(data.substr(0, 3));
    r.datalen = static_cast<int32_t>(data.size());
    cases.push_back({"zlib stream cut short", r});
  }
  {
    const std::string rsrc = "resource";
    Record r = MakeRecord(data, kMethodZlibTag, &rsrc);
    // Changes only the high half of the resource checksum.
    r.rsrcchk ^= 0x10000;
    cases.push_back({"wrong resource checksum", r});
  }
  // Parts too short to hold a whole method tag, with a valid key, marker
  // and checksum: 8 to 15 stored bytes.
  for (int n = 8; n < 16; ++n) {
    std::string stored;
    SStringSink out(&stored);
    SArchivePartWriter part(&out, 0x01020304, kMethodRawTag);
    // With no body, the part holds just key, marker, tag and trailer.
    part.Finish(true);
    // Keep `n - 4` leading bytes and recompute the trailer over them.
    std::string body = stored.substr(0, static_cast<size_t>(n - 4));
    uint32_t sum = 0;
    // Recomputed with the lane rule (byte i goes to bits 8 × (i mod 4)) and appended
    // little-endian, so only the short tag is wrong.
    for (size_t i = 0; i < body.size(); ++i) sum ^= static_cast<uint32_t>(static_cast<uint8_t>(body[i])) << (8 * (i % 4));
    for (int b = 0; b < 4; ++b) body += static_cast<char>(sum >> (8 * b));
    Record r;
    r.bytes = body;
    r.cdatalen = n;
    cases.push_back({"part without a whole method tag", r});
  }
  for (const Case& c : cases) {
    std::string out;
    // Each malformed record must fail both in one `Write` and byte by byte.
    EXPECT_FALSE(UnpackToMemory(c.record, 0, &out)) << c.what << " (" << c.record.cdatalen << ")";
    EXPECT_FALSE(UnpackToMemory(c.record, 1, &out)) << c.what << " bytewise";
  }
}

TEST(FileUnpackerTest, OutputNeverExceedsTheStatedLength) {
  // A few hundred stored bytes that inflate to a megabyte.
  const std::string zeros(1 << 20, '\0');
  const std::string rsrc = "resource bytes";
  const Record bomb = MakeRecord(zeros, kMethodZlibTag);
  const Record raw = MakeRecord("0123456789", kMethodRawTag);
  const Record withRsrc = MakeRecord("data", kMethodZlibTag, &rsrc);
  // Confirms the stored form is small, so the test is about output length and not input size.
  ASSERT_LT(bomb.bytes.size(), 2000u);
  struct Case {
    const char* what;
    Record record;
    int32_t datalen;
    int32_t rsrclen;
    bool ok;
  };
  // Output beyond the stated length fails, even when the stated length is 0 or negative. Output
  // shorter than stated is accepted: 10 raw bytes stated as 110 succeed.
  const Case cases[] = {
      {"zlib stated as 1 byte", bomb, 1, 0, false},
      {"zlib one byte short of its output", bomb, bomb.datalen - 1, 0, false},
      {"zlib stated exactly", bomb, bomb.datalen, 0, true},
      {"raw one byte over", raw, raw.datalen - 1, 0, false},
      {"raw stated as 0", raw, 0, 0, false},
      {"raw stated negative", raw, -1, 0, false},
      {"output shorter than stated", raw, raw.datalen + 100, 0, true},
      {"resource one byte over", withRsrc, withRsrc.datalen, withRsrc.rsrclen - 1, false},
      {"resource stated as 0", withRsrc, withRsrc.datalen, 0, false},
      {"resource stated exactly", withRsrc, withRsrc.datalen, withRsrc.rsrclen, true},
  };
  for (const Case& c : cases) {
    Record r = c.record;
    r.datalen = c.datalen;
    r.rsrclen = c.rsrclen;
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{100}}) {
      std::string out;
      SFileUnpacker unpacker(std::make_unique<SStringSink>(&out), r.Layout());
      bool ok = true;
      const size_t step = chunk == 0 ? r.bytes.size() : chunk;
      for (size_t i = 0; i < r.bytes.size() && ok; i += step) {
        ok = unpacker.Write(r.bytes.data() + i, std::min(step, r.bytes.size() - i));
      }
      EXPECT_EQ(unpacker.Finish(ok), c.ok) << c.what << " chunk " << chunk;
      // Every failing case here fails through excess output, so the flag must match exactly.
      EXPECT_EQ(unpacker.OutputTooLong(), !c.ok) << c.what << " chunk " << chunk;
      // Nothing past the stated length ever reaches the sink.
      EXPECT_LE(out.size(), static_cast<size_t>(std::max(c.datalen, 0))) << c.what;
    }
  }

  // Into a file: the bomb leaves nothing behind.
  testutil::ScratchDir dir;
  const std::string target = dir.Join("bomb.tmp");
  Record r = bomb;
  r.datalen = 1;
  {
    // The target file exists from construction, so the test can show it is removed again
    // afterwards.
    SFileUnpacker u(SString(target.c_str()), r.Layout());
    ASSERT_TRUE(u.Ready());
    // The first `Write` already produces more than one byte, so it fails at once.
    EXPECT_FALSE(u.Write(r.bytes.data(), r.bytes.size()));
    EXPECT_FALSE(u.Finish(true));
    EXPECT_TRUE(u.OutputTooLong());
  }
  // The unpacker's destructor has run by this point, and the partial file is gone.
  EXPECT_FALSE(testutil::FileExists(target));
}

TEST(FileUnpackerTest, WritesTheTargetAndRemovesItOnFailure) {
  testutil::ScratchDir dir;
  const std::string data = TextBytes(5000);
  const Record good = MakeRecord(data, kMethodZlibTag);
  Record bad = good;
  // Flips one bit in the middle of the stored record.
  bad.bytes[bad.bytes.size() / 2] ^= 0x40;

  const std::string target = dir.Join("out.tmp");
  {
    SFileUnpacker u(SString(target.c_str()), good.DataLayout());
    ASSERT_TRUE(u.Ready());
    EXPECT_TRUE(testutil::FileExists(target));  // created before any data
    EXPECT_TRUE(u.Write(good.bytes.data(), good.bytes.size()));
    EXPECT_TRUE(u.Finish(true));
  }
  EXPECT_EQ(testutil::ReadFile(target), data);

  // The target exists now: a second unpacker refuses it and leaves it alone.
  {
    SFileUnpacker u(SString(target.c_str()), good.DataLayout());
    // An existing target makes the unpacker not `Ready`, and its contents stay as they were.
    EXPECT_FALSE(u.Ready());
    EXPECT_FALSE(u.Write(good.bytes.data(), good.bytes.size()));
    EXPECT_FALSE(u.Finish(true));
  }
  EXPECT_EQ(testutil::ReadFile(target), data);

  struct Case {
    const char* what;
    const Record* record;
    bool finishOk;
    bool callFinish;
  };
  // Corrupt bytes, a caller passing false to `Finish`, and destruction without `Finish` must each
  // remove the target.
  const Case failures[] = {
      {"corrupt data", &bad, true, true},
      {"caller reports failure", &good, false, true},
      {"abandoned without Finish", &good, true, false},
  };
  for (const Case& c : failures) {
    const std::string path = dir.Join("fail.tmp");
    {
      SFileUnpacker u(SString(path.c_str()), c.record->DataLayout());
      // Only half the record is written when `Finish` is never called.
      u.Write(c.record->bytes.data(), c.record->bytes.size() / 2);
      if (c.callFinish) {
        u.Write(c.record->bytes.data() + c.record->bytes.size() / 2,
                c.record->bytes.size() - c.record->bytes.size() / 2);
        EXPECT_FALSE(u.Finish(c.finishOk)) << c.what;
      }
    }
    EXPECT_FALSE(testutil::FileExists(path)) << c.what;
  }

  // No parts at all: an empty file.
  const std::string empty = dir.Join("empty.tmp");
  {
    // A default layout has no parts, so `Finish` succeeds and leaves an empty file.
    SFileUnpacker u(SString(empty.c_str()), SRecordLayout{});
    EXPECT_TRUE(u.Finish(true));
  }
  EXPECT_TRUE(testutil::FileExists(empty));
  EXPECT_EQ(testutil::ReadFile(empty), "");
}

TEST(FileUnpackerTest, UnpacksFromAnArchiveStream) {
  testutil::ScratchDir dir;
  const std::string data = TextBytes(200000);
  const Record r = MakeRecord(data, kMethodZlibTag);
  const std::string prefix = "0123456789";
  // The record sits behind 10 bytes of prefix, so `datapos` must be honoured.
  const std::string archive = dir.WriteFile("a.pka", prefix + r.bytes);
  SPackFile entry;
  entry.datapos = static_cast<int32_t>(prefix.size());
  entry.cdatalen = r.cdatalen;
  entry.datachk = r.datachk;
  entry.datalen = r.datalen;

  struct Case {
    const char* what;
    int32_t datapos;
    int32_t cdatalen;
    bool ok;
  };
  // A record running one byte past the end of the file and a negative position must both fail.
  const Case cases[] = {
      {"whole record", entry.datapos, entry.cdatalen, true},
      {"record runs past the end", entry.datapos + 1, entry.cdatalen, false},
      {"negative position", -1, entry.cdatalen, false},
  };
  for (const Case& c : cases) {
    SFileStream stream;
    ASSERT_TRUE(stream.Open(SString(archive.c_str()), SFileStream::kRead));
    SPackFile e = entry;
    e.datapos = c.datapos;
    e.cdatalen = c.cdatalen;
    std::string out;
    SFileUnpacker u(std::make_unique<SStringSink>(&out), RecordLayoutOf(e));
    EXPECT_EQ(UnpackFromArchive(&stream, e, &u), c.ok) << c.what;
    if (c.ok) {
      EXPECT_TRUE(out == data);
    }
  }
}

}  // namespace
