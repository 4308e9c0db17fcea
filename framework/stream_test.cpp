/*
 * Tests SStream's byte order, its sticky failure flag and the limits of its memory and file
 * streams, plus ReadFileToString. Memory streams check the exact bytes written and read back; a
 * probe stream counts every call that reaches the virtual Do* methods, which shows that a failed
 * stream stops all work. File tests run in a scratch folder and cover each open mode, switching
 * between reads and writes, directories, size limits and offsets past 4 GiB.
 */
#include "framework/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_util.h"

namespace {

// Writes a mix of widths in each byte order, compares the bytes, then reads them back from a
// borrowed block of the same bytes.
TEST(StreamTest, IntegersInBothByteOrders) {
  struct Case {
    SStream::ByteOrder order;
    std::string bytes;
  } cases[] = {
      {SStream::kBigEndian, std::string("\x12\x34\x56\x78\x9a\xbc\xfe\xdc\xba\x98\x7f\xfe", 12)},
      {SStream::kLittleEndian, std::string("\x78\x56\x34\x12\xbc\x9a\x98\xba\xdc\xfe\x7f\xfe", 12)},
  };
  for (const Case& c : cases) {
    SMemoryStream out;
    out.SetByteOrder(c.order);
    out.WriteU32(0x12345678u);
    out.WriteU16(0x9abcu);
    out.WriteI32(static_cast<int32_t>(0xfedcba98u));
    out.WriteU8(0x7f);
    // WriteU8(0x7f) and this char put the bytes 0x7f then 0xfe last, so the ReadI16 below sees
    // 0x7ffe in big-endian and 0xfe7f in little-endian.
    out.WriteChar('\xfe');
    ASSERT_FALSE(out.Failed());
    EXPECT_EQ(out.Data(), c.bytes);

    // A stream over a borrowed block, which is read only.
    SMemoryStream in(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    in.SetByteOrder(c.order);
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    int16_t i16 = 0;
    EXPECT_TRUE(in.ReadU32(&u32));
    EXPECT_TRUE(in.ReadU16(&u16));
    EXPECT_TRUE(in.ReadI32(&i32));
    EXPECT_TRUE(in.ReadI16(&i16));
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(u16, 0x9abcu);
    EXPECT_EQ(i32, static_cast<int32_t>(0xfedcba98u));
    EXPECT_EQ(i16, c.order == SStream::kBigEndian ? static_cast<int16_t>(0x7ffe)
                                                  : static_cast<int16_t>(0xfe7f));
    // All 12 bytes are used, so ReadSome returns 0 and does not set the flag, unlike Read at the
    // end.
    EXPECT_EQ(in.ReadSome(&u32, 4), 0);  // the end is not a failure here
    EXPECT_FALSE(in.Failed());
  }
}

TEST(StreamTest, BigEndianIsTheDefault) {
  SMemoryStream out;
  EXPECT_EQ(out.GetByteOrder(), SStream::kBigEndian);
  // With no SetByteOrder call, the most significant byte comes first.
  out.WriteU32(3155760000u);
  EXPECT_EQ(out.Data(), std::string("\xbc\x19\x13\x80", 4));
}

// Only 3 of the 4 bytes for a U32 are there: the read fails and zeroes v.
TEST(StreamTest, ShortReadFailsStickilyAndZeroesOutputs) {
  const char data[3] = {1, 2, 3};
  SMemoryStream in(data, 3);
  uint32_t v = 99;
  EXPECT_FALSE(in.ReadU32(&v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(in.Failed());
  // Everything after the first failure does nothing.
  uint8_t b = 99;
  // A byte is still left, but the flag alone makes this read fail and zero its output.
  EXPECT_FALSE(in.ReadU8(&b));
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(in.Seek(0));
  EXPECT_EQ(in.ReadSome(&b, 1), -1);
  // Position reports -1 on a failed stream, as ReadSome does.
  EXPECT_EQ(in.Position(), -1);
}

// A stream whose every operation would succeed, except the first write when
// asked; it counts what reaches it.
class SProbeStream : public SStream {
 public:
  // True by default, so a fresh probe's first write fails; this is how the test puts a stream into
  // the failed state.
  bool failFirstWrite = true;
  // Counts every call to a Do* method, so a test can tell whether an operation reached the stream.
  int calls = 0;

 protected:
  // The comma expression counts the call, then reports every requested byte as read.
  int64_t DoRead(void*, int64_t count) override { return ++calls, count; }
  int64_t DoWrite(const void*, int64_t count) override {
    ++calls;
    if (failFirstWrite) {
      failFirstWrite = false;
      return -1;
    }
    return count;
  }
  bool DoSeek(int64_t) override { return ++calls, true; }
  int64_t DoPosition() override { return ++calls, 0; }
  int64_t DoLength() override { return ++calls, 0; }
};

// After the first failure every operation fails without reaching the
// stream, and nothing that would succeed clears the flag again.
TEST(StreamTest, EveryOperationKeepsTheFirstFailure) {
  // Captureless lambdas turn into plain function pointers, so each case can run on any SStream.
  const struct {
    const char* name;
    bool (*op)(SStream*);
  } cases[] = {
      {"Write", [](SStream* s) { return s->Write("ab", 2); }},
      {"WriteChar", [](SStream* s) { return s->WriteChar('a'); }},
      {"WriteText", [](SStream* s) { return s->WriteText("ab"); }},
      {"WriteU8", [](SStream* s) { return s->WriteU8(1); }},
      {"WriteU16", [](SStream* s) { return s->WriteU16(1); }},
      {"WriteU32", [](SStream* s) { return s->WriteU32(1); }},
      {"Read", [](SStream* s) {
         char b[2];
         return s->Read(b, 2);
       }},
      {"ReadU32", [](SStream* s) {
         uint32_t v;
         return s->ReadU32(&v);
       }},
      {"ReadSome", [](SStream* s) {
         char b[2];
         // Only -1 counts as failure; 0 bytes read would still be a success.
         return s->ReadSome(b, 2) >= 0;
       }},
      {"Seek", [](SStream* s) { return s->Seek(0); }},
      {"Position", [](SStream* s) { return s->Position() >= 0; }},
      {"Length", [](SStream* s) { return s->Length() >= 0; }},
  };
  // Each operation first runs on a healthy probe, so a false result later comes from the flag and
  // not from the operation.
  for (const auto& c : cases) {
    SProbeStream probe;
    probe.failFirstWrite = false;
    EXPECT_TRUE(c.op(&probe)) << c.name << " succeeds on a healthy stream";

    SProbeStream stream;
    // This write reaches DoWrite, which fails once and sets the flag.
    EXPECT_FALSE(stream.WriteU8(0));
    ASSERT_TRUE(stream.Failed());
    // The call count after the failure; any Do* call made by the operation would raise it.
    const int before = stream.calls;
    EXPECT_FALSE(c.op(&stream)) << c.name;
    EXPECT_TRUE(stream.Failed()) << c.name;
    EXPECT_EQ(stream.calls, before) << c.name << " reached the stream after a failure";
  }
}

TEST(StreamTest, MemoryStreamLimits) {
  const char data[4] = {1, 2, 3, 4};
  {
    SMemoryStream fixed(data, 4);
    // Writing into the block it does not own fails.
    EXPECT_FALSE(fixed.WriteU8(1)) << "a borrowed block is read only";
  }
  {
    SMemoryStream fixed(data, 4);
    // Seeking to the end (4 of 4) is allowed; one past it is not.
    EXPECT_TRUE(fixed.Seek(4));
    EXPECT_FALSE(fixed.Seek(5));
  }
  {
    SMemoryStream out;
    EXPECT_FALSE(out.Seek(-1));
  }
  {
    // Writing after a seek back overwrites; the length grows only past the end.
    SMemoryStream out;
    out.WriteText("abcdef");
    out.Seek(2);
    // Starting at 2, "XYZW" replaces "cdef" and "V" extends the buffer: 2 + 5 = 7 bytes, and the
    // position ends at the end.
    out.WriteText("XYZWV");
    EXPECT_EQ(out.Data(), "abXYZWV");
    EXPECT_EQ(out.Length(), 7);
    EXPECT_EQ(out.Position(), 7);
    // TakeData moves the buffer out of the stream.
    EXPECT_EQ(out.TakeData(), "abXYZWV");
  }
}

TEST(StreamTest, FileModes) {
  testutil::ScratchDir dir;
  const std::string path = dir.Join("f.bin");
  {
    SFileStream s;
    // kRead needs an existing file; a failed Open also sets the flag.
    EXPECT_FALSE(s.Open(path.c_str(), SFileStream::kRead)) << "missing file";
    EXPECT_TRUE(s.Failed());
  }
  {
    SFileStream s;
    ASSERT_TRUE(s.Open(path.c_str(), SFileStream::kCreateNew));
    s.WriteText("hello");
    EXPECT_TRUE(s.Close());
  }
  {
    SFileStream s;
    // The second kCreateNew fails because the file exists, and its content stays as it was.
    EXPECT_FALSE(s.Open(path.c_str(), SFileStream::kCreateNew)) << "exists already";
    EXPECT_EQ(testutil::ReadFile(path), "hello");
  }
  {
    SFileStream s;
    ASSERT_TRUE(s.Open(path.c_str(), SFileStream::kAppend));
    // In append mode every write goes to the end, whatever the position.
    s.Seek(0);  // appending ignores the position
    s.WriteText(" world");
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(testutil::ReadFile(path), "hello world");
  }
  {
    // Reading and writing one file in turns: each switch keeps the position.
    SFileStream s;
    ASSERT_TRUE(s.Open(path.c_str(), SFileStream::kReadWrite));
    char five[5];
    ASSERT_TRUE(s.Read(five, 5));
    // After reading "hello" the position is 5; this write replaces the space there, and the read
    // that follows starts at 6. Both switches need the seek that SwitchTo inserts.
    s.WriteText("_");
    char rest[5];
    ASSERT_TRUE(s.Read(rest, 5));
    EXPECT_EQ(std::string(rest, 5), "world");
    // One byte replaced, none added: the length stays 11.
    EXPECT_EQ(s.Length(), 11);
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(testutil::ReadFile(path), "hello_world");
  }
  {
    SFileStream s;
    ASSERT_TRUE(s.Open(path.c_str(), SFileStream::kWrite));
    // kWrite truncates the existing 11-byte file.
    EXPECT_EQ(s.Length(), 0) << "truncated";
    uint8_t b = 0;
    EXPECT_FALSE(s.ReadU8(&b)) << "write only";
  }
  {
    SFileStream s;
    // On POSIX, open succeeds on a directory, and the fstat check in OpenFile rejects it.
    EXPECT_FALSE(s.Open(dir.path().c_str(), SFileStream::kRead)) << "a folder";
  }
}

TEST(StreamTest, ReadFileToStringTakesEveryByte) {
  testutil::ScratchDir dir;
  std::string bytes;
  // i * 7 cast to char cycles through byte values, NUL included; 200000 bytes take several read
  // buffers.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);  // NULs too; several buffers
  const std::string path = dir.WriteFile("all.bin", bytes);
  // Starts non-empty to show that a successful read replaces the content.
  std::string read = "stale";
  ASSERT_TRUE(ReadFileToString(path.c_str(), &read));
  EXPECT_EQ(read, bytes);
  // An empty file reads successfully into an empty string.
  EXPECT_TRUE(ReadFileToString(dir.WriteFile("empty", "").c_str(), &read));
  EXPECT_EQ(read, "");
  EXPECT_FALSE(ReadFileToString(dir.Join("missing").c_str(), &read));
  EXPECT_FALSE(ReadFileToString(dir.path().c_str(), &read)) << "a folder";
}

// A bounded read takes a file of up to `limit` bytes whole and refuses a
// longer one, also where the excess lies past the first buffer.
TEST(StreamTest, ReadFileToStringRefusesMoreThanTheLimit) {
  testutil::ScratchDir dir;
  const std::string small = dir.WriteFile("small", "0123456789");
  const std::string large = dir.WriteFile("large", std::string(100000, 'x'));
  struct Case {
    const std::string* path;
    int64_t limit;
    bool read;
    size_t size;
  };
  // Each limit is either equal to the file size (accepted) or below it (refused); -1 means no
  // limit. 70000 puts the excess past the first buffer.
  const Case cases[] = {
      {&small, -1, true, 10},     {&small, 10, true, 10},        {&small, 9, false, 0},
      {&small, 0, false, 0},      {&large, 100000, true, 100000}, {&large, 99999, false, 0},
      {&large, 70000, false, 0},
  };
  for (const Case& c : cases) {
    std::string read;
    EXPECT_EQ(ReadFileToString(c.path->c_str(), &read, c.limit), c.read)
        << *c.path << " " << c.limit;
    // The size is checked only on success, since a refused read leaves a partial content.
    if (c.read) {
      EXPECT_EQ(read.size(), c.size);
    }
  }
  std::string read = "stale";
  // A limit of 0 still accepts a file with no bytes.
  EXPECT_TRUE(ReadFileToString(dir.WriteFile("empty", "").c_str(), &read, 0));
  EXPECT_EQ(read, "");
}

// Offsets past 2 GiB and 4 GiB: the 32-bit build must not wrap them. The
// file is sparse, so this writes a few bytes only.
TEST(StreamTest, LargeFileOffsets) {
  testutil::ScratchDir dir;
  const std::string path = dir.Join("big.bin");
  // 2^32 + 12345: past both the 2 GiB and the 4 GiB boundary.
  const int64_t far = (int64_t{1} << 32) + 12345;
  {
    SFileStream s;
    ASSERT_TRUE(s.Open(path.c_str(), SFileStream::kWrite));
    // Seeking past the end of a new file leaves a hole; the write lands at `far`.
    ASSERT_TRUE(s.Seek(far));
    ASSERT_TRUE(s.WriteU32(0xcafef00du));
    EXPECT_EQ(s.Position(), far + 4);
    EXPECT_EQ(s.Length(), far + 4);
    ASSERT_TRUE(s.Close());
  }
  SFileStream s;
  ASSERT_TRUE(s.Open(path.c_str(), SFileStream::kRead));
  EXPECT_EQ(s.Length(), far + 4);
  ASSERT_TRUE(s.Seek(far));
  uint32_t v = 0;
  EXPECT_TRUE(s.ReadU32(&v));
  EXPECT_EQ(v, 0xcafef00du);
  // 2^31 + 1 lies inside the hole, which reads back as zero bytes.
  ASSERT_TRUE(s.Seek((int64_t{1} << 31) + 1));
  EXPECT_TRUE(s.ReadU32(&v));
  EXPECT_EQ(v, 0u);
}

}  // namespace
