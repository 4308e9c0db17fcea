// Tests of the verifying unpacker: a record whose own checksums hold is
// still refused, and its file removed, unless both parts unpack to exactly
// the signed hash and length.
#include "install/verifying_unpacker.h"

#include <gtest/gtest.h>

#include <string>

#include "install/adler32.h"
#include "install/archive_builder.h"
#include "packlist/pack_entry.h"
#include "tests/test_util.h"

namespace {

// One stored raw part of `body`.
std::string RawPart(const std::string& body, uint32_t key) {
  std::string stored;
  SStringSink out(&stored);
  SArchivePartWriter part(&out, key, kMethodRawTag);
  EXPECT_TRUE(part.Write(body.data(), body.size()));
  EXPECT_TRUE(part.Finish(true));
  return stored;
}

// A record of `data` and `resource` (stored raw) and its layout, with the
// record's own checksums consistent: only signed hashes can tell it apart.
struct Record {
  std::string bytes;
  SRecordLayout layout;
};

Record MakeRecord(const std::string& data, const std::string& resource) {
  Record r;
  r.bytes = RawPart(data, 0xC0FFEE11);
  r.layout.cdatalen = static_cast<int32_t>(r.bytes.size());
  r.layout.datachk = ArchiveAdler32(kArchiveAdlerStart, data.data(), data.size());
  r.layout.datalen = static_cast<int32_t>(data.size());
  if (!resource.empty()) {
    const std::string part = RawPart(resource, 0x0BADF00D);
    r.layout.crsrclen = static_cast<int32_t>(part.size());
    r.layout.rsrcchk = ArchiveAdler32(kArchiveAdlerStart, resource.data(), resource.size());
    r.layout.rsrclen = static_cast<int32_t>(resource.size());
    r.bytes += part;
  }
  return r;
}

SSignedFile Signed(const std::string& data, const std::string& resource) {
  SSignedFile file;
  file.pathKey = "/App/tool";
  EXPECT_TRUE(Sha256(data.data(), data.size(), file.dataHash));
  file.dataLength = data.size();
  EXPECT_TRUE(Sha256(resource.data(), resource.size(), file.resourceHash));
  file.resourceLength = resource.size();
  return file;
}

TEST(VerifyingUnpackerTest, KeepsOnlyTheSignedBytes) {
  const std::string data = "the program's bytes, as its publisher built them";
  const std::string resource = "icon and version";
  struct Case {
    const char* name;
    std::string data;      // what the record holds
    std::string resource;  // likewise
    size_t cut;            // bytes of the record left off (0: whole)
    bool ok;
    bool mismatch;
  };
  std::string flipped = data;
  flipped[5] ^= 1;
  const Case cases[] = {
      {"exact", data, resource, 0, true, false},
      {"one data byte changed", flipped, resource, 0, false, true},
      {"data longer", data + "!", resource, 0, false, true},
      {"data shorter", data.substr(1), resource, 0, false, true},
      {"resource changed", data, "icon and versioN", 0, false, true},
      {"resource dropped", data, "", 0, false, true},
      // A record cut short fails its own checks: no mismatch is claimed.
      {"record cut short", data, resource, 3, false, false},
  };
  const SSignedFile expected = Signed(data, resource);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScratchDir dir;
    const std::string target = dir.Join("tool.tmp");
    const Record record = MakeRecord(c.data, c.resource);
    bool mismatch = false;
    SVerifyingUnpacker unpacker(SString(target.c_str()), record.layout, expected, &mismatch);
    ASSERT_TRUE(unpacker.Ready());
    const size_t count = record.bytes.size() - c.cut;
    // Two writes, so that the hashes run across a split.
    const size_t half = count / 2;
    bool ok = unpacker.Write(record.bytes.data(), half) &&
              unpacker.Write(record.bytes.data() + half, count - half);
    ok = unpacker.Finish(ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(mismatch, c.mismatch);
    EXPECT_EQ(testutil::FileExists(target), c.ok);
    if (c.ok) {
      EXPECT_EQ(testutil::ReadFile(target), data);
    }
  }
}

TEST(VerifyingUnpackerTest, AbandonedUnpackLeavesNoFile) {
  const std::string data = "half of it";
  const Record record = MakeRecord(data, "");
  testutil::ScratchDir dir;
  const std::string target = dir.Join("tool.tmp");
  {
    SVerifyingUnpacker unpacker(SString(target.c_str()), record.layout, Signed(data, ""));
    ASSERT_TRUE(unpacker.Ready());
    ASSERT_TRUE(unpacker.Write(record.bytes.data(), record.bytes.size() / 2));
  }
  EXPECT_FALSE(testutil::FileExists(target));
}

TEST(VerifyingUnpackerTest, NeverWritesOverAnExistingFile) {
  testutil::ScratchDir dir;
  const std::string target = dir.WriteFile("tool.tmp", "someone else's");
  const Record record = MakeRecord("x", "");
  SVerifyingUnpacker unpacker(SString(target.c_str()), record.layout, Signed("x", ""));
  EXPECT_FALSE(unpacker.Ready());
  EXPECT_FALSE(unpacker.Write(record.bytes.data(), record.bytes.size()));
  EXPECT_FALSE(unpacker.Finish(true));
  EXPECT_EQ(testutil::ReadFile(target), "someone else's");
}

}  // namespace
