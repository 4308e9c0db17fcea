#include "install/signature_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/signature.h"

namespace {

// A key and a signature of "hello" by it, made with the openssl command.
const char kOpensslPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEnatf9keDR8+SI6IipmqBI8efZPD+\n"
    "bv7GYrAkppPNTeKjZVmxFRrb8N4j1Q7pHhX7lk/Ng4ovDGqhS3MaBi8HMw==\n"
    "-----END PUBLIC KEY-----\n";
const char kPointHex[] =
    "9dab5ff6478347cf9223a222a66a8123c79f64f0fe6efec662b024a693cd4de2"
    "a36559b1151adbf0de23d50ee91e15fb964fcd838a2f0c6aa14b731a062f0733";
const char kHelloDerHex[] =
    "304502201992ad88ec5e34f46748a64cf54b33e928829a87b4643afe5d003b21756c1f7c022100c6a29c1143"
    "f2364e9dc5caad9753dfe214ee4d2fa6aecfd3ecc5f83d2e8434c9";

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes(hex.size() / 2);
  EXPECT_TRUE(ParseHex(hex.c_str(), hex.size(), bytes.data(), bytes.size()));
  return bytes;
}

TEST(SignatureFormsTest, ReadsAndWritesPemAsOpensslDoes) {
  SPublicKey key;
  ASSERT_TRUE(ParsePublicKeyPem(kOpensslPem, &key));
  EXPECT_EQ(HexText(key.point, kPublicKeyPointSize), kPointHex);
  EXPECT_EQ(PublicKeyPem(key), kOpensslPem);
  // Surrounding whitespace and CR LF line ends are taken.
  std::string crlf = "\r\n  ";
  for (const char* at = kOpensslPem; *at != '\0'; ++at) {
    if (*at == '\n') crlf += '\r';
    crlf += *at;
  }
  SPublicKey again;
  ASSERT_TRUE(ParsePublicKeyPem(crlf, &again));
  EXPECT_EQ(HexText(again.point, kPublicKeyPointSize), kPointHex);
}

TEST(SignatureFormsTest, RefusesPemThatIsNotAP256PublicKey) {
  const std::string pem = kOpensslPem;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no end line", pem.substr(0, pem.find("-----END"))},
      {"a private key header", "-----BEGIN PRIVATE KEY-----" + pem.substr(26)},
      {"a character outside Base64", pem.substr(0, 40) + "*" + pem.substr(41)},
      {"text after the end line", pem + "x"},
      // The same Base64 with the curve's OID changed (prime256v1 to secp256k1's arc).
      {"another curve", pem.substr(0, 27 + 20) + "K4EE" + pem.substr(27 + 24)},
      {"a point cut short", "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SPublicKey key;
    EXPECT_FALSE(ParsePublicKeyPem(c.text, &key));
  }
}

TEST(SignatureFormsTest, ConvertsDerSignaturesBothWays) {
  const std::vector<uint8_t> der = Bytes(kHelloDerHex);
  uint8_t raw[kSignatureSize];
  ASSERT_TRUE(SignatureFromDer(der.data(), der.size(), raw));
  SPublicKey key;
  ASSERT_TRUE(ParsePublicKeyPem(kOpensslPem, &key));
  EXPECT_TRUE(VerifySignature(key, reinterpret_cast<const uint8_t*>("hello"), 5, raw));
  uint8_t back[kMaxDerSignatureSize];
  const size_t length = SignatureToDer(raw, back);
  EXPECT_EQ(HexText(back, length), kHelloDerHex);

  // Values with leading zero bytes and with the top bit set (a padding byte
  // in DER) keep their value through both conversions.
  uint8_t edge[kSignatureSize] = {};
  edge[5] = 0x7F;
  edge[31] = 1;
  edge[32] = 0xFF;
  edge[63] = 2;
  const size_t edgeLength = SignatureToDer(edge, back);
  EXPECT_EQ(HexText(back, edgeLength),
            "3040"
            "021b7f0000000000000000000000000000000000000000000000000001"
            "022100ff00000000000000000000000000000000000000000000000000000000000002");
  uint8_t edgeBack[kSignatureSize];
  ASSERT_TRUE(SignatureFromDer(back, edgeLength, edgeBack));
  EXPECT_EQ(HexText(edgeBack, kSignatureSize), HexText(edge, kSignatureSize));
}

TEST(SignatureFormsTest, RefusesDerThatIsNotOneMinimalSignature) {
  const struct {
    const char* name;
    const char* hex;
  } cases[] = {
      {"empty", ""},
      {"not a sequence", "3106020101020101"},
      {"sequence length too long", "3007020101020101"},
      {"bytes after the sequence", "300602010102010100"},
      {"one integer", "3003020101"},
      {"negative r", "3006020181020101"},
      {"needless leading zero", "300702020001020101"},
      {"zero-length integer", "30050200020101"},
      {"r beyond 256 bits",
       "3027022201" "0000000000000000000000000000000000000000000000000000000000000000" "020101"},
      {"long-form length", "30810602010102010100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> der = Bytes(c.hex);
    uint8_t raw[kSignatureSize];
    EXPECT_FALSE(SignatureFromDer(der.data(), der.size(), raw));
  }
}

}  // namespace
