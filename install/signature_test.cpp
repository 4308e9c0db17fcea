// Known-answer tests of SHA-256 and of signature verification. The same
// fixed key and signature (made once with the openssl command line) run on
// both builds: under Wine this is the check that CNG accepts what OpenSSL
// signed.
#include "install/signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Feeds `input` to SSha256 in pieces of `chunk` bytes, the last one shorter, and returns the
// digest as hex. A million bytes by 4096 go as 244 full pieces and one of 576; empty input makes
// no Update call, so Final alone must give the empty digest.
std::string DigestHex(const std::string& input, size_t chunk) {
  SSha256 hash;
  EXPECT_TRUE(hash.Init());
  for (size_t at = 0; at < input.size(); at += chunk) {
    EXPECT_TRUE(hash.Update(input.data() + at, std::min(chunk, input.size() - at)));
  }
  uint8_t digest[kSha256Size];
  EXPECT_TRUE(hash.Final(digest));
  return HexText(digest, sizeof(digest)).c_str();
}

// Each known digest must come out the same however the input is cut, and the one-call Sha256 must
// agree with the incremental hash.
TEST(Sha256Test, KnownAnswersInAnyChunking) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Pieces of 63 bytes cross the 64-byte SHA-256 block boundaries at a different offset each
    // time, and 1 << 20 exceeds the million-byte input, so that case goes in one Update.
    for (size_t chunk : {size_t{1}, size_t{63}, size_t{4096}, size_t{1} << 20}) {
      // Byte-at-a-time is skipped for the million-byte input, which would otherwise take a million
      // Update calls.
      if (chunk == 1 && c.input.size() > 1000) continue;
      EXPECT_EQ(DigestHex(c.input, chunk), c.digest) << c.input.size() << " bytes by " << chunk;
    }
    uint8_t digest[kSha256Size];
    ASSERT_TRUE(Sha256(c.input.data(), c.input.size(), digest));
    EXPECT_STREQ(HexText(digest, sizeof(digest)).c_str(), c.digest);
  }
}

// Final ends the hash: Update must then fail, and a new Init must give the digest of "abc" alone,
// with nothing of "xyz" mixed in.
TEST(Sha256Test, InitStartsAgainAfterFinal) {
  SSha256 hash;
  uint8_t digest[kSha256Size];
  ASSERT_TRUE(hash.Init());
  ASSERT_TRUE(hash.Update("xyz", 3));
  ASSERT_TRUE(hash.Final(digest));
  EXPECT_FALSE(hash.Update("abc", 3)) << "a finished hash takes nothing until Init";
  ASSERT_TRUE(hash.Init());
  ASSERT_TRUE(hash.Update("abc", 3));
  ASSERT_TRUE(hash.Final(digest));
  EXPECT_STREQ(HexText(digest, 4).c_str(), "ba7816bf");
}

// Bytes written in separate calls must be hashed and counted as one stream, 1 plus 2 giving 3.
// Finish(false) must fail even on a fresh sink.
TEST(Sha256Test, SinkHashesAndCountsWhatPasses) {
  SSha256Sink sink;
  ASSERT_TRUE(sink.Write("a", 1));
  ASSERT_TRUE(sink.Write("bc", 2));
  EXPECT_TRUE(sink.Finish(true));
  uint8_t digest[kSha256Size];
  ASSERT_TRUE(sink.Final(digest));
  EXPECT_STREQ(HexText(digest, 4).c_str(), "ba7816bf");
  EXPECT_EQ(sink.ByteCount(), 3u);
  EXPECT_FALSE(SSha256Sink().Finish(false));
}

// Made with: openssl ecparam -name prime256v1 -genkey; the message signed
// with openssl dgst -sha256 -sign, its DER split into r and s.
const char kTestPublicKeyHex[] =
    "4fb008d89e9d5354edc4759e19f61892f64ba0142435bb49a2798555d2bba928"
    "e548c08454d37230e6abaa06aeee8c38991525cad81c582cafb1cbafe56d76e0";
const char kTestSignatureHex[] =
    "f82f5d36842a791b5fec2a25ba208c9ba520cdf2eea3ef758192093e48d23aa6"
    "4a4e727126cf71afc05625224aef542c3b3ed8dba70389b191606c010c267633";
const char kTestMessage[] = "Orva signed message";

// SetUp loads the fixed key, signature and message. Each test changes one of them and puts it
// back, so Verify checks the members as they stand.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ParseHex(kTestPublicKeyHex, std::strlen(kTestPublicKeyHex), m_key.point,
                         kPublicKeyPointSize));
    ASSERT_TRUE(ParseHex(kTestSignatureHex, std::strlen(kTestSignatureHex), m_signature,
                         kSignatureSize));
    m_message = kTestMessage;
  }
  bool Verify() const {
    return VerifySignature(m_key, reinterpret_cast<const uint8_t*>(m_message.data()),
                           m_message.size(), m_signature);
  }

  SPublicKey m_key;
  uint8_t m_signature[kSignatureSize] = {};
  std::string m_message;
};

TEST_F(VerifyTest, AcceptsTheSignatureOpenSslMade) { EXPECT_TRUE(Verify()); }

TEST_F(VerifyTest, RefusesAnyFlippedBit) {
  // A bit flipped anywhere: first and last byte, and in the middle.
  for (size_t at : {size_t{0}, size_t{9}, m_message.size() - 1}) {
    m_message[at] ^= 1;
    EXPECT_FALSE(Verify()) << "message byte " << at;
    m_message[at] ^= 1;
  }
  // Bytes 0 and 31 are the first and last of r, and 32 and 63 those of s; 0x80 flips each one's
  // top bit.
  for (size_t at : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
    m_signature[at] ^= 0x80;
    EXPECT_FALSE(Verify()) << "signature byte " << at;
    m_signature[at] ^= 0x80;
  }
  for (size_t at : {size_t{0}, size_t{40}, size_t{63}}) {
    m_key.point[at] ^= 1;  // no longer a point of the curve, or another key
    EXPECT_FALSE(Verify()) << "key byte " << at;
    m_key.point[at] ^= 1;
  }
  // A trailing NUL leaves the old bytes as they were but changes the length hashed, so the digest
  // differs.
  m_message += '\0';
  EXPECT_FALSE(Verify()) << "a longer message";
  m_message.pop_back();
  // Passing again shows that every change above was undone.
  EXPECT_TRUE(Verify());
}

TEST_F(VerifyTest, RefusesDegenerateSignaturesAndKeys) {
  uint8_t zero[kSignatureSize] = {};
  EXPECT_FALSE(VerifySignature(m_key, reinterpret_cast<const uint8_t*>(m_message.data()),
                               m_message.size(), zero));
  uint8_t ones[kSignatureSize];
  std::memset(ones, 0xFF, sizeof(ones));  // r and s beyond the curve's order
  EXPECT_FALSE(VerifySignature(m_key, reinterpret_cast<const uint8_t*>(m_message.data()),
                               m_message.size(), ones));
  std::memset(m_key.point, 0, sizeof(m_key.point));  // the point at infinity's stand-in
  EXPECT_FALSE(Verify());
}

TEST(PublicKeyTextTest, RoundTripsAndIsOneLine) {
  SPublicKey key;
  ASSERT_TRUE(ParseHex(kTestPublicKeyHex, std::strlen(kTestPublicKeyHex), key.point,
                       kPublicKeyPointSize));
  const SString text = PublicKeyText(key);
  EXPECT_EQ(text.Find(kPublicKeyPrefix), 0);
  // The 11 characters of the prefix, then 88 of Base64: the 64-byte point is 21 groups of three
  // bytes plus one byte left over, which takes two characters and two '=' signs.
  EXPECT_EQ(text.GetLength(), 11 + 88);
  EXPECT_EQ(text.Find('\n'), -1);
  EXPECT_EQ(text.Find('"'), -1);
  SPublicKey back;
  ASSERT_TRUE(ParsePublicKey(text, &back));
  EXPECT_EQ(std::memcmp(back.point, key.point, kPublicKeyPointSize), 0);
}

TEST(PublicKeyTextTest, RefusesAnythingButTheExactForm) {
  SPublicKey key;
  ASSERT_TRUE(ParseHex(kTestPublicKeyHex, std::strlen(kTestPublicKeyHex), key.point,
                       kPublicKeyPointSize));
  const std::string good = PublicKeyText(key).c_str();
  // The third-last character is the second of the final group: it carries two bits of the last
  // byte and four bits that must be zero, and '/' sets all six.
  std::string lastBitsSet = good;
  lastBitsSet[lastBitsSet.size() - 3] = '/';  // bits below the last byte not zero
  const std::string bad[] = {
      "",
      "ecdsa-p256:",
      good.substr(11),                       // no prefix
      "ed25519:" + good.substr(11),          // another algorithm
      good + "\n",                           // a line end
      " " + good,                            // a blank before
      good.substr(0, good.size() - 4),       // short
      good.substr(0, good.size() - 2) + "AA",  // no padding
      good.substr(0, 20) + "*" + good.substr(21),  // not Base64
      lastBitsSet,
  };
  for (const std::string& text : bad) {
    SPublicKey out;
    // The SString is built with an explicit length, so each string goes in whole.
    EXPECT_FALSE(ParsePublicKey(SString(text.c_str(), static_cast<int>(text.size())), &out))
        << text;
  }
}

// Two digits per byte, either letter case, and exactly the length asked: three or five digits, an
// 'x' or a blank are refused.
TEST(HexTest, ParsesExactlyTheLengthAsked) {
  uint8_t bytes[2];
  EXPECT_TRUE(ParseHex("0aF1", 4, bytes, 2));
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0xF1);
  EXPECT_FALSE(ParseHex("0aF", 3, bytes, 2));
  EXPECT_FALSE(ParseHex("0aF1a", 5, bytes, 2));
  EXPECT_FALSE(ParseHex("0xF1", 4, bytes, 2));
  EXPECT_FALSE(ParseHex("0a 1", 4, bytes, 2));
}

}  // namespace
