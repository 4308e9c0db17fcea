// Reading signed release metadata: what each role's "signed" must hold,
// the outer form, the expiry times and the release's custom data. The
// signatures themselves are tested with real keys in
// release_trust_posix_test.cpp.
#include "app/trust/release_metadata.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text that fails to parse is reported as a test failure naming that text; the case then runs
// with whatever ParseJson left in `value`.
SJsonValue Parse(const std::string& text) {
  SJsonValue value;
  EXPECT_TRUE(ParseJson(text, &value)) << text;
  return value;
}

// A root whose roles name no key: enough for the reader.
const char kRootFields[] =
    R"("keys":{},"consistent_snapshot":false,"roles":{"root":{"keyids":[],"threshold":1},)"
    R"("targets":{"keyids":[],"threshold":1},"snapshot":{"keyids":[],"threshold":1},)"
    R"("timestamp":{"keyids":[],"threshold":1}})";

// One "signed" body, the role it is read as, and what the role's reader must return for it.
struct SBodyCase {
  const char* name;
  SRole role;
  std::string body;
  bool valid;
};

// Puts "_type" first and then the common and role fields; `common` can be cut short to leave a
// field out, as the "no expiry" case does.
std::string Body(const std::string& type, const std::string& common, const std::string& rest) {
  return "{\"_type\":\"" + type + "\"," + common + "," + rest + "}";
}

// Version 3 and the expiry 2030-01-01T00:00:00Z, which later read as 3 and 1893456000.
const std::string kCommon = R"("spec_version":"1.0.31","version":3,"expires":"2030-01-01T00:00:00Z")";
// snapshot.json with version 2, length 10 and a well-formed 64-digit hex SHA-256.
const std::string kTimestampMeta = R"("meta":{"snapshot.json":{"version":2,"length":10,"hashes":{"sha256":")" +
                                   std::string(64, 'a') + R"("}}})";
// targets.json with a version alone: no length and no hash, and the "a snapshot" case shows this
// is accepted.
const std::string kSnapshotMeta = R"("meta":{"targets.json":{"version":2}})";
// One target carrying a fileset's custom data; its "01000000" later reads as 0x01000000.
const std::string kTargets = R"("targets":{"archives/A.sig":{"length":5,"hashes":{"sha256":")" +
                             std::string(64, 'b') + R"("},"custom":{"fileset":"A","version":"01000000","sequence":4}}})";

// The first four bodies are valid, one per role; each later case departs from a valid body in one
// way. "1" passes and "10.0" fails, so the major number is compared whole and not by its first
// digit.
const SBodyCase kBodyCases[] = {
    {"a root", SRole::kRoot, Body("root", kCommon, kRootFields), true},
    {"a timestamp", SRole::kTimestamp, Body("timestamp", kCommon, kTimestampMeta), true},
    {"a snapshot", SRole::kSnapshot, Body("snapshot", kCommon, kSnapshotMeta), true},
    {"targets", SRole::kTargets, Body("targets", kCommon, kTargets), true},
    {"format version 1 alone", SRole::kSnapshot,
     Body("snapshot", R"("spec_version":"1","version":3,"expires":"2030-01-01T00:00:00Z")", kSnapshotMeta), true},
    {"a timestamp read as a snapshot", SRole::kSnapshot, Body("timestamp", kCommon, kTimestampMeta), false},
    {"format version 2", SRole::kSnapshot,
     Body("snapshot", R"("spec_version":"2.0.0","version":3,"expires":"2030-01-01T00:00:00Z")", kSnapshotMeta), false},
    {"format version 10", SRole::kSnapshot,
     Body("snapshot", R"("spec_version":"10.0","version":3,"expires":"2030-01-01T00:00:00Z")", kSnapshotMeta), false},
    {"version 0", SRole::kSnapshot,
     Body("snapshot", R"("spec_version":"1.0.31","version":0,"expires":"2030-01-01T00:00:00Z")", kSnapshotMeta), false},
    {"version as text", SRole::kSnapshot,
     Body("snapshot", R"("spec_version":"1.0.31","version":"3","expires":"2030-01-01T00:00:00Z")", kSnapshotMeta), false},
    {"expiry with fractions", SRole::kSnapshot,
     Body("snapshot", R"("spec_version":"1.0.31","version":3,"expires":"2030-01-01T00:00:00.000Z")", kSnapshotMeta), false},
    {"no expiry", SRole::kSnapshot, Body("snapshot", R"("spec_version":"1.0.31","version":3)", kSnapshotMeta), false},
    {"a root without the timestamp role", SRole::kRoot,
     Body("root", kCommon,
          R"("keys":{},"consistent_snapshot":false,"roles":{"root":{"keyids":[],"threshold":1},)"
          R"("targets":{"keyids":[],"threshold":1},"snapshot":{"keyids":[],"threshold":1}})"),
     false},
    {"a threshold of 0", SRole::kRoot,
     Body("root", kCommon,
          R"("keys":{},"consistent_snapshot":false,"roles":{"root":{"keyids":[],"threshold":0},)"
          R"("targets":{"keyids":[],"threshold":1},"snapshot":{"keyids":[],"threshold":1},)"
          R"("timestamp":{"keyids":[],"threshold":1}})"),
     false},
    {"a keyid that is not text", SRole::kRoot,
     Body("root", kCommon,
          R"("keys":{},"consistent_snapshot":false,"roles":{"root":{"keyids":[7],"threshold":1},)"
          R"("targets":{"keyids":[],"threshold":1},"snapshot":{"keyids":[],"threshold":1},)"
          R"("timestamp":{"keyids":[],"threshold":1}})"),
     false},
    {"a timestamp naming no snapshot", SRole::kTimestamp,
     Body("timestamp", kCommon, R"("meta":{"targets.json":{"version":2}})"), false},
    {"a snapshot hash that is not hex", SRole::kTimestamp,
     Body("timestamp", kCommon, R"("meta":{"snapshot.json":{"version":2,"hashes":{"sha256":"xyz"}}})"), false},
    {"a snapshot naming no targets", SRole::kSnapshot, Body("snapshot", kCommon, R"("meta":{})"), false},
    {"a negative length", SRole::kSnapshot,
     Body("snapshot", kCommon, R"("meta":{"targets.json":{"version":2,"length":-1}})"), false},
    {"a target without a hash", SRole::kTargets,
     Body("targets", kCommon, R"("targets":{"a":{"length":5,"hashes":{}}})"), false},
    {"a target with custom data that is not an object", SRole::kTargets,
     Body("targets", kCommon,
          R"("targets":{"a":{"length":5,"hashes":{"sha256":")" + std::string(64, 'c') + R"("},"custom":3}})"),
     false},
};

// Only the result counts; each reader's output goes into a throwaway struct.
bool ReadBody(SRole role, const SJsonValue& body) {
  SRootMetadata root;
  STimestampMetadata timestamp;
  SSnapshotMetadata snapshot;
  STargetsMetadata targets;
  switch (role) {
    case SRole::kRoot: return ReadRootMetadata(body, &root);
    case SRole::kTimestamp: return ReadTimestampMetadata(body, &timestamp);
    case SRole::kSnapshot: return ReadSnapshotMetadata(body, &snapshot);
    case SRole::kTargets: return ReadTargetsMetadata(body, &targets);
  }
  // Reached only for a value outside the four roles.
  return false;
}

TEST(ReleaseMetadataTest, ReadsEachRoleAndRefusesWhatItMustNotHold) {
  for (const SBodyCase& c : kBodyCases) {
    // SCOPED_TRACE tags any failure in the loop with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadBody(c.role, Parse(c.body)), c.valid);
  }
}

TEST(ReleaseMetadataTest, ReadsTheFieldsOfTimestampAndTargets) {
  STimestampMetadata timestamp;
  ASSERT_TRUE(ReadTimestampMetadata(Parse(Body("timestamp", kCommon, kTimestampMeta)), &timestamp));
  EXPECT_EQ(timestamp.version, 3);
  // 2030 is 60 years after 1970, with 15 leap days (1972 to 2028): 21915 days × 86400 =
  // 1893456000.
  EXPECT_EQ(timestamp.expires, 1893456000);
  EXPECT_EQ(timestamp.snapshot.version, 2);
  EXPECT_EQ(timestamp.snapshot.length, 10);
  EXPECT_TRUE(timestamp.snapshot.hasSha256);

  STargetsMetadata targets;
  ASSERT_TRUE(ReadTargetsMetadata(Parse(Body("targets", kCommon, kTargets)), &targets));
  SReleaseContents contents;
  // The target's length (5) and path carry into the fileset along with the custom fields.
  ASSERT_TRUE(ReadReleaseContents(targets, &contents));
  ASSERT_EQ(contents.filesets.size(), 1u);
  EXPECT_EQ(contents.filesets[0].path, "archives/A.sig");
  EXPECT_EQ(contents.filesets[0].code, "A");
  EXPECT_EQ(contents.filesets[0].version, 0x01000000u);
  EXPECT_EQ(contents.filesets[0].sequence, 4u);
  EXPECT_EQ(contents.filesets[0].length, 5);
}

// Each case is a single target "x" whose custom is the given JSON; "data of another tool" shows
// that custom data naming neither a fileset nor a product is accepted and left alone.
TEST(ReleaseMetadataTest, ReadsTheReleaseCustomDataStrictly) {
  const struct {
    const char* name;
    const char* custom;
    bool valid;
  } cases[] = {
      {"a product", R"({"product":"P","sequence":9})", true},
      {"data of another tool", R"({"other":1})", true},
      {"a fileset without a version", R"({"fileset":"A","sequence":4})", false},
      {"a version that is not 8 hex digits", R"({"fileset":"A","version":"1.0","sequence":4})", false},
      {"a negative sequence", R"({"product":"P","sequence":-1})", false},
      {"an empty code", R"({"product":"","sequence":1})", false},
      {"a sequence as text", R"({"product":"P","sequence":"1"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    STargetsMetadata targets;
    STargetFile file;
    file.path = "x";
    file.custom = Parse(c.custom);
    targets.targets.push_back(file);
    SReleaseContents contents;
    EXPECT_EQ(ReadReleaseContents(targets, &contents), c.valid);
  }
}

TEST(ReleaseMetadataTest, ReadsOnlyTheOuterFormOfSignedFiles) {
  const struct {
    const char* name;
    const char* text;
    bool valid;
    // Checked only for cases that read.
    size_t signatures;
  } cases[] = {
      {"signed and signatures", R"({"signed":{"a":1},"signatures":[{"keyid":"k","sig":"3006020101020101"}]})", true, 1},
      {"a signature that is not DER still reads", R"({"signed":{},"signatures":[{"keyid":"k","sig":"zz"}]})", true, 1},
      {"no signatures", R"({"signed":{}})", false, 0},
      {"a third member", R"({"signed":{},"signatures":[],"extra":1})", false, 0},
      {"signed as text", R"({"signed":"x","signatures":[]})", false, 0},
      {"a signature without a keyid", R"({"signed":{},"signatures":[{"sig":"00"}]})", false, 0},
      {"not JSON", "signed", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SSignedEnvelope envelope;
    EXPECT_EQ(ReadEnvelope(c.text, &envelope), c.valid);
    if (c.valid) {
      EXPECT_EQ(envelope.signatures.size(), c.signatures);
    }
  }
  SSignedEnvelope envelope;
  // "signatures" comes before "signed", the keys are out of order and the array has a space, so
  // the expected canonical form shows sorted keys and no whitespace.
  ASSERT_TRUE(ReadEnvelope(R"({"signatures":[{"keyid":"k","sig":"3006020101020101"}],"signed":{"b":[1, 2],"a":"x"}})", &envelope));
  EXPECT_EQ(envelope.canonical, R"({"a":"x","b":[1,2]})");
  // The hex sig used here counts as a well-formed signature, unlike "zz" above.
  EXPECT_TRUE(envelope.signatures[0].valid);
}

// Each good time is parsed and written back to the same text. 2000-02-29 is valid because 2000 is
// a leap year (divisible by 400): 946684800 + 59 days × 86400 + 45296 = 951827696.
TEST(ReleaseMetadataTest, ReadsAndWritesExpiryTimes) {
  const struct {
    const char* text;
    int64_t seconds;
  } good[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2030-01-01T00:00:00Z", 1893456000},
      {"2100-12-31T23:59:59Z", 4133980799},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    int64_t seconds = -1;
    EXPECT_TRUE(ParseMetadataTime(c.text, &seconds));
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(MetadataTimeText(c.seconds), c.text);
  }
  // Refused: a missing Z, a space for T, month 13, Feb 29 in 2030 and in 2100 (not a leap year),
  // April 31, hour 24, minute 60, a one-digit month, a signed year, a numeric offset, and empty
  // text.
  for (const char* bad : {"2030-01-01T00:00:00", "2030-01-01 00:00:00Z", "2030-13-01T00:00:00Z",
                          "2030-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2030-04-31T00:00:00Z",
                          "2030-01-01T24:00:00Z", "2030-01-01T00:60:00Z", "2030-1-01T00:00:00Z",
                          "+030-01-01T00:00:00Z", "2030-01-01T00:00:00+00:00", ""}) {
    SCOPED_TRACE(bad);
    int64_t seconds = 0;
    EXPECT_FALSE(ParseMetadataTime(bad, &seconds));
  }
}

}  // namespace
