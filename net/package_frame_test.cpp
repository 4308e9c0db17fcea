// Frames and command payloads of the package server exchange.
#include "net/package_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Salt values in a fixed order, so frames are reproducible.
SaltSource FixedSalts(std::vector<uint32_t> values) {
  // The index sits in a shared_ptr, so every copy of the returned function advances the same
  // position, including the copy the encoder stores. Values repeat modulo the count, so
  // FixedSalts({5}) gives four equal salt bytes.
  auto index = std::make_shared<size_t>(0);
  return [values, index]() { return values[(*index)++ % values.size()]; };
}

std::string Bytes(size_t n, uint32_t seed) {
  // The same n and seed always give the same bytes, so a failure reproduces.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The frame written out bit by bit from the rules, for comparing the
// encoder against: eight register steps per key byte, most significant bit
// first, the plain byte folded back into the register.
class ReferenceScrambler {
 public:
  // Builds the key byte from eight register steps, high bit first. It then folds the plain byte
  // into the register, so later key bytes follow the plain text as well as the register.
  uint8_t Scramble(uint8_t p) {
    uint8_t k = 0;
    for (int i = 0; i < 8; ++i) k = static_cast<uint8_t>((k << 1) | ScrambleRegisterStep(reg));
    reg ^= p;
    return static_cast<uint8_t>(p ^ k);
  }
  uint32_t reg = 0x5B3E19A7;
};

std::string ReferenceFrame(const std::string& payload, const uint8_t salt[4], bool withToken,
                           uint32_t token) {
  std::string frame;
  // The token stays plain and outside `body`, so the checksum below never sees it.
  if (withToken) AppendUInt32BE(token, &frame);
  ReferenceScrambler s;
  std::string body;
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(s.Scramble(salt[i])));
  s.reg = (uint32_t{salt[0]} << 24) | (uint32_t{salt[1]} << 16) | (uint32_t{salt[2]} << 8) | salt[3];
  // Marker and payload go through one register with no restart between them, so the payload
  // continues where the marker left off.
  for (char c : std::string("deb_") + payload) {
    body.push_back(static_cast<char>(s.Scramble(static_cast<uint8_t>(c))));
  }
  uint8_t lanes[4] = {};
  // Lane i % 4 over the scrambled body, with position 0 at the first salt byte.
  for (size_t i = 0; i < body.size(); ++i) lanes[i % 4] ^= static_cast<uint8_t>(body[i]);
  frame += body;
  frame.append(reinterpret_cast<const char*>(lanes), 4);
  return frame;
}

// Records what a destination receives.
class RecordingSink : public SByteSink {
 public:
  // Keeps the bytes even when refusing them. The call counts let tests check whether the decoder
  // wrote at all.
  bool Write(const void* bytes, size_t count) override {
    ++writes;
    data.append(static_cast<const char*>(bytes), count);
    return !refuse;
  }
  // Echoes the verdict it was given, so a bad frame's Finish comes back false here too.
  bool Finish(bool ok) override {
    ++finishes;
    finishedWith = ok;
    return ok;
  }
  std::string data;
  int writes = 0;
  int finishes = 0;
  bool finishedWith = false;
  bool refuse = false;
};

TEST(PackageFrameTest, EncoderMatchesTheRulesBitByBit) {
  struct Case {
    std::string payload;
    bool withToken;
    uint32_t token;
    std::vector<uint32_t> saltValues;
  };
  // The salt values cover the mapping's edges. 0 and 255 both give 1, 254 gives 255, 0xFFFFFFFF's
  // low byte 255 gives 1, and 300's low byte 44 gives 45. The tokens include 0, and one payload is
  // longer than 4096 bytes.
  const Case cases[] = {
      {"", false, 0, {0, 1, 2, 3}},
      {"hello", true, 0, {7, 255, 254, 0x1234}},
      {"hello", true, 0xDEADBEEF, {0xFFFFFFFF, 300, 77, 12}},
      {BuildFileListPayload("demo"), true, 0x01020304, {9, 9, 9, 9}},
      {Bytes(4099, 1), false, 0, {100, 101, 102, 103}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.size());
    uint8_t salt[4];
    // Salt bytes are derived the way the encoder derives them, to feed the reference.
    for (int i = 0; i < 4; ++i) salt[i] = SaltByteFromValue(c.saltValues[i]);
    EXPECT_EQ(EncodePackageFrame(c.payload, FixedSalts(c.saltValues), c.withToken, c.token),
              ReferenceFrame(c.payload, salt, c.withToken, c.token));
  }
}

TEST(PackageFrameTest, SaltBytesAreNeverZero) {
  // Over 0..1023, every low byte 0..255 appears four times.
  for (uint32_t v = 0; v < 1024; ++v) {
    const uint8_t b = SaltByteFromValue(v);
    EXPECT_GE(b, 1) << v;
    EXPECT_LE(b, 255) << v;
  }
  EXPECT_EQ(SaltByteFromValue(0), 1);
  EXPECT_EQ(SaltByteFromValue(254), 255);
  EXPECT_EQ(SaltByteFromValue(255), 1);  // 255 % 255 + 1
}

TEST(PackageFrameTest, FrameLengths) {
  // The request the client sends for a 5-byte payload.
  EXPECT_EQ(EncodePackageFrame("12345", RandomSaltValue, true, 7).size(), 21u);
  EXPECT_EQ(SPackageFrameEncoder::FrameLength(5, true), 21);
  EXPECT_EQ(EncodePackageFrame("12345", RandomSaltValue).size(), 17u);
  EXPECT_EQ(EncodePackageFrame("", RandomSaltValue).size(), 12u);
}

TEST(PackageFrameTest, RoundTripsEverySize) {
  // The sizes straddle the four checksum lanes and the decoder's 4096-byte block.
  for (size_t size : {0, 1, 3, 4, 5, 7, 8, 9, 4095, 4096, 4097, 8192, 100003}) {
    SCOPED_TRACE(size);
    const std::string payload = Bytes(size, static_cast<uint32_t>(size));
    const std::string frame = EncodePackageFrame(payload, RandomSaltValue);
    std::string decoded;
    SPackageFrameDecoder::Status status;
    EXPECT_TRUE(DecodePackageFrame(frame, &decoded, &status));
    EXPECT_EQ(status, SPackageFrameDecoder::kOk);
    EXPECT_EQ(decoded, payload);
  }
}

TEST(PackageFrameTest, TokenLeadsTheRequestPlainAndOutsideTheChecksum) {
  // Both frames use the same single salt value, so their scrambled parts match byte for byte.
  const std::string withToken = EncodePackageFrame("abc", FixedSalts({5}), true, 0xA1B2C3D4);
  const std::string without = EncodePackageFrame("abc", FixedSalts({5}));
  EXPECT_EQ(withToken.substr(0, 4), "\xA1\xB2\xC3\xD4");
  EXPECT_EQ(withToken.substr(4), without);
  std::string decoded;
  // Stripping the four token bytes leaves a frame the decoder accepts as it is.
  EXPECT_TRUE(DecodePackageFrame(std::string_view(withToken).substr(4), &decoded));
  EXPECT_EQ(decoded, "abc");
}

TEST(PackageFrameTest, DamagedFramesAreRefused) {
  const std::string payload = "the payload of a frame";
  // 22 payload bytes make a 34-byte frame: header at 0..7, payload at 8..29, checksum at 30..33.
  const std::string frame = EncodePackageFrame(payload, FixedSalts({1, 2, 3, 4}));
  struct Case {
    const char* what;
    std::string bytes;
    SPackageFrameDecoder::Status status;
  };
  std::vector<Case> cases;
  // 0, 1 and 7 bytes end inside the header. 8 ends right after it with nothing held. 9 and 11 hold
  // 1 and 3 bytes, fewer than a checksum.
  for (size_t n : {0, 1, 7, 8, 9, 11}) {
    cases.push_back({"short", frame.substr(0, n), SPackageFrameDecoder::kShortFrame});
  }
  // One flipped bit in each checksum byte.
  for (size_t i = frame.size() - 4; i < frame.size(); ++i) {
    std::string bad = frame;
    bad[i] ^= 0x01;
    cases.push_back({"checksum byte", bad, SPackageFrameDecoder::kBadChecksum});
  }
  {
    std::string bad = frame;
    // Position 12 is in lane 0, so lane 0 of the recomputed checksum no longer matches the
    // received one.
    bad[12] ^= 0x40;  // a payload byte
    cases.push_back({"payload byte", bad, SPackageFrameDecoder::kBadChecksum});
  }
  for (size_t i : {0, 3, 4, 7}) {
    std::string bad = frame;
    bad[i] ^= 0x10;  // a salt or marker byte: the marker no longer reads "deb_"
    cases.push_back({"header byte", bad, SPackageFrameDecoder::kBadMagic});
  }
  // Dropping the last byte still leaves four held bytes: the last payload byte and three checksum
  // bytes. They are compared and fail as a checksum, not as a short frame.
  cases.push_back({"truncated", frame.substr(0, frame.size() - 1), SPackageFrameDecoder::kBadChecksum});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.bytes.size()));
    RecordingSink sink;
    SPackageFrameDecoder decoder(&sink);
    decoder.Write(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(decoder.Finish(true));
    EXPECT_EQ(decoder.status(), c.status);
    EXPECT_EQ(sink.finishes, 1);
    // Every damaged frame still finishes the destination exactly once, with false.
    EXPECT_FALSE(sink.finishedWith);
  }
}

TEST(PackageFrameTest, WrongMarkerRefusesEverythingAfterIt) {
  std::string frame = EncodePackageFrame("payload bytes", RandomSaltValue);
  // Byte 5 lies in the scrambled marker.
  frame[5] ^= 0x20;
  RecordingSink sink;
  SPackageFrameDecoder decoder(&sink);
  // Seven bytes leave the header incomplete, so nothing is checked yet.
  EXPECT_TRUE(decoder.Write(frame.data(), 7));
  EXPECT_FALSE(decoder.Write(frame.data() + 7, 1));  // completes the header
  EXPECT_FALSE(decoder.Write(frame.data() + 8, frame.size() - 8));
  // Nothing after the bad header reached the destination.
  EXPECT_EQ(sink.writes, 0);
  EXPECT_FALSE(decoder.Finish(true));
  EXPECT_EQ(decoder.status(), SPackageFrameDecoder::kBadMagic);
}

TEST(PackageFrameTest, ChecksumNeverReachesTheDestination) {
  const std::string frame = EncodePackageFrame("12345678", RandomSaltValue);
  RecordingSink sink;
  SPackageFrameDecoder decoder(&sink);
  // 8 payload bytes give a 20-byte frame. After the header, 12 bytes arrive; 4 are held and all 8
  // payload bytes go on.
  ASSERT_TRUE(decoder.Write(frame.data(), frame.size()));
  EXPECT_EQ(sink.data, "12345678");  // before Finish: the last four bytes are held
  EXPECT_TRUE(decoder.Finish(true));
  EXPECT_TRUE(sink.finishedWith);
  EXPECT_EQ(decoder.payloadBytes(), 8u);
}

TEST(PackageFrameTest, SplitAtEveryByteDecodesTheSame) {
  const std::string payload = Bytes(37, 9);
  const std::string frame = EncodePackageFrame(payload, RandomSaltValue);
  // Three writes, with every first cut and a second cut every 5 bytes after it. Zero-length writes
  // must succeed too, including those that land inside the header.
  for (size_t cut = 0; cut <= frame.size(); ++cut) {
    for (size_t second = cut; second <= frame.size(); second += 5) {
      SCOPED_TRACE(std::to_string(cut) + "/" + std::to_string(second));
      RecordingSink sink;
      SPackageFrameDecoder decoder(&sink);
      EXPECT_TRUE(decoder.Write(frame.data(), cut));
      EXPECT_TRUE(decoder.Write(frame.data() + cut, second - cut));
      EXPECT_TRUE(decoder.Write(frame.data() + second, frame.size() - second));
      EXPECT_TRUE(decoder.Finish(true));
      EXPECT_EQ(sink.data, payload);
    }
  }
  RecordingSink sink;
  SPackageFrameDecoder decoder(&sink);
  // One byte per Write, so each call shifts the four held bytes along by one.
  for (char c : frame) ASSERT_TRUE(decoder.Write(&c, 1));
  EXPECT_TRUE(decoder.Finish(true));
  EXPECT_EQ(sink.data, payload);
}

TEST(PackageFrameTest, FinishPassesTheVerdictOn) {
  const std::string frame = EncodePackageFrame("abc", RandomSaltValue);
  {
    RecordingSink sink;
    SPackageFrameDecoder decoder(&sink);
    decoder.Write(frame.data(), frame.size());
    // Finish(false) overrides an otherwise intact frame.
    EXPECT_FALSE(decoder.Finish(false));  // the transfer failed
    EXPECT_EQ(decoder.status(), SPackageFrameDecoder::kAborted);
    EXPECT_FALSE(sink.finishedWith);
    // A second Finish changes nothing and does not reach the sink again.
    EXPECT_FALSE(decoder.Finish(true));  // once only
    EXPECT_EQ(sink.finishes, 1);
  }
  {
    RecordingSink sink;
    sink.refuse = true;
    SPackageFrameDecoder decoder(&sink);
    // The refusing sink makes the first payload Pass fail, which sets kDestinationFailed. Later
    // Writes are refused at once.
    EXPECT_FALSE(decoder.Write(frame.data(), frame.size()));
    EXPECT_FALSE(decoder.Write(frame.data(), 1));
    EXPECT_FALSE(decoder.Finish(true));
    EXPECT_EQ(decoder.status(), SPackageFrameDecoder::kDestinationFailed);
  }
}

TEST(PackageFrameTest, EncoderGivesTheSameBytesInAnyBlockSize) {
  const std::string first = Bytes(5000, 3);
  const std::string second = "tail";
  std::string expected;
  // Block sizes 1 and 3 split the prefix, payload and checksum across many Reads. The 5016-byte
  // frame fits in 8192, so that size takes it all in one Read, followed by a 0.
  for (int64_t block : {1, 3, 13, 8192}) {
    SCOPED_TRACE(block);
    SMemoryPayloadSource a(first), b(second);
    // A fresh salt sequence for each block size, so every run draws the same salt.
    SPackageFrameEncoder encoder(FixedSalts({11, 22, 33, 44}));
    encoder.SetToken(42);
    encoder.SetPayload({&a, &b});
    encoder.Reset();
    std::string out;
    std::vector<uint8_t> buffer(static_cast<size_t>(block));
    int64_t n;
    while ((n = encoder.Read(buffer.data(), block)) > 0) {
      out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
    // The loop ended on 0, not -1, so no source failed.
    EXPECT_EQ(n, 0);
    if (expected.empty()) {
      expected = out;
      // Two sources read like one payload: the register and checksum run on from the first source
      // into the second.
      EXPECT_EQ(out, EncodePackageFrame(first + second, FixedSalts({11, 22, 33, 44}), true, 42));
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(PackageFrameTest, StreamSourceReadsAWindowAndFailsWhenTheStreamIsShort) {
  const std::string data = "0123456789";
  {
    SMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
    stream.Seek(2);
    SStreamPayloadSource source(&stream, 5);
    std::string payload;
    ASSERT_TRUE(DecodePackageFrame(
        [&] {
          // Uses the default salt source. The 17-byte frame fits the 64-byte buffer, so one Read
          // returns all of it.
          SPackageFrameEncoder encoder;
          encoder.SetPayload({&source});
          encoder.Reset();
          std::string frame(64, '\0');
          frame.resize(static_cast<size_t>(encoder.Read(reinterpret_cast<uint8_t*>(frame.data()), 64)));
          return frame;
        }(),
        &payload));
    EXPECT_EQ(payload, "23456");
  }
  {
    SMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
    stream.Seek(8);
    SStreamPayloadSource source(&stream, 5);  // only two bytes remain
    SPackageFrameEncoder encoder;
    encoder.SetPayload({&source});
    encoder.Reset();
    uint8_t buffer[64];
    // The source hands over the two bytes. The stream then ends with three bytes still owed, so
    // the source fails and Read returns -1 instead of a frame.
    EXPECT_EQ(encoder.Read(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(encoder.Read(buffer, sizeof(buffer)), -1);  // sticky
  }
}

TEST(PackageFrameTest, CommandPayloads) {
  // 0x14 and 0x15 are commands 20 and 21, with nothing after the number.
  EXPECT_EQ(BuildHandshakePayload(), std::string("\0\0\0\x14", 4));
  EXPECT_EQ(BuildEndChainPayload(), std::string("\0\0\0\x15", 4));
  EXPECT_EQ(BuildFileListPayload("demo"), std::string("\0\0\0\x01" "demo\0", 9));
  EXPECT_EQ(BuildFetchItemPayload("arc", "/App/a.txt"),
            std::string("\0\0\0\x02" "arc\0/App/a.txt\0", 19));
  // A zero inside any field empties the whole payload.
  EXPECT_EQ(BuildFetchItemPayload("arc", std::string("a\0b", 3)), "");
  EXPECT_EQ(BuildFetchSignaturePayload("arc"), std::string("\0\0\0\x03" "arc\0", 8));

  struct Case {
    std::string payload;
    PackageCommandStatus status;
    uint32_t number;
    std::vector<std::string> fields;
  };
  // Fields may be empty, and an unknown number is still reported. On every error the fields come
  // back empty.
  const Case cases[] = {
      {BuildHandshakePayload(), PackageCommandStatus::kOk, 20, {}},
      {BuildEndChainPayload(), PackageCommandStatus::kOk, 21, {}},
      {BuildFileListPayload("demo"), PackageCommandStatus::kOk, 1, {"demo"}},
      {BuildFileListPayload(""), PackageCommandStatus::kOk, 1, {""}},
      {BuildFetchItemPayload("a", "/k"), PackageCommandStatus::kOk, 2, {"a", "/k"}},
      {BuildFetchSignaturePayload("a"), PackageCommandStatus::kOk, 3, {"a"}},
      {std::string("\0\0\0\x03" "a\0b\0", 8), PackageCommandStatus::kExtraBytes, 3, {}},
      {BuildFetchPatchPayload("ab12"), PackageCommandStatus::kOk, 4, {"ab12"}},
      {std::string("\0\0\0\x04" "a\0b\0", 8), PackageCommandStatus::kExtraBytes, 4, {}},
      {BuildFetchPatchSignaturePayload("a"), PackageCommandStatus::kOk, 5, {"a"}},
      {std::string("\0\0\0\x05" "a", 5), PackageCommandStatus::kMissingZero, 5, {}},
      {std::string("\0\0\0", 3), PackageCommandStatus::kShort, 0, {}},
      {"", PackageCommandStatus::kShort, 0, {}},
      {std::string("\0\0\0\x07xyz", 7), PackageCommandStatus::kUnknownCommand, 7, {}},
      {std::string("\0\0\0\x01" "demo", 8), PackageCommandStatus::kMissingZero, 1, {}},
      {std::string("\0\0\0\x02" "a\0k", 7), PackageCommandStatus::kMissingZero, 2, {}},
      {std::string("\0\0\0\x01" "a\0b\0", 8), PackageCommandStatus::kExtraBytes, 1, {}},
      {std::string("\0\0\0\x14x", 5), PackageCommandStatus::kExtraBytes, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.size());
    SPackageCommand command;
    EXPECT_EQ(ParsePackageCommand(c.payload, &command), c.status);
    EXPECT_EQ(command.number, c.number);
    EXPECT_EQ(command.fields, c.fields);
  }

  uint32_t value = 0;
  // Exactly four bytes, read big-endian; three or five are refused.
  EXPECT_TRUE(ParseHandshakeReply("\x12\x34\x56\x78", &value));
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_FALSE(ParseHandshakeReply("\x12\x34\x56", &value));
  EXPECT_FALSE(ParseHandshakeReply("\x12\x34\x56\x78\x9A", &value));
}

}  // namespace
