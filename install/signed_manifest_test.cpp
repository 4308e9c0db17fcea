// The signed manifest's text: what the writer makes reads back, and the
// parser refuses every text that is not exactly that form.
#include "install/signed_manifest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The second file copies the first and then changes its path key and length, so both share hashes.
// 2147483647 is the largest length the parser takes, since 2147483648 is refused below. The 0xAB
// fill makes the fileset hash text start "abab".
SSignedManifest SampleManifest() {
  SSignedManifest m;
  m.code = "DEMO";
  m.version = 0x01200000;
  m.sequence = 1765600000;
  m.archive = "demo";
  std::memset(m.fileSetHash, 0xAB, sizeof(m.fileSetHash));
  SSignedFile a;
  a.pathKey = "/Demo/read me.txt";
  std::memset(a.dataHash, 0x11, sizeof(a.dataHash));
  a.dataLength = 12;
  std::memset(a.resourceHash, 0x22, sizeof(a.resourceHash));
  a.resourceLength = 0;
  // Both files' data hashes are 0x11 bytes, written as 64 '1' digits. The patch tests use that as
  // the target.
  SSignedFile b = a;
  b.pathKey = "/Demo/bin/app";
  b.dataLength = 2147483647;
  m.files = {a, b};
  return m;
}

// Only the first three bytes are set, so the signature's hex text starts "0102030000", which the
// refusal cases edit.
uint8_t kSignature[kSignatureSize] = {1, 2, 3};

std::string SampleText() { return SignedManifestText(SampleManifest(), kSignature); }

// Replaces the first occurrence only. A `from` that is not found fails the test, so no refusal
// case can pass by leaving the good text unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SignedManifestTest, WriterOutputReadsBack) {
  const std::string text = SampleText();
  // Position 0 means these lines open the text in exactly this order.
  EXPECT_EQ(text.find("orva-signature 1\nproduct 01200000 DEMO\nsequence 1765600000\n"
                      "archive demo\nfileset abab"),
            0u)
      << text;
  SSignedManifest m;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  ASSERT_TRUE(ParseSignedManifest(text, &m, signature, &signedLength));
  // The signed length the parser reports must equal the size of the body SignedManifestBody writes
  // for the same manifest.
  EXPECT_EQ(signedLength, SignedManifestBody(SampleManifest()).size());
  EXPECT_EQ(std::memcmp(signature, kSignature, kSignatureSize), 0);
  EXPECT_EQ(m.code, "DEMO");
  EXPECT_EQ(m.version, 0x01200000u);
  EXPECT_EQ(m.sequence, 1765600000u);
  EXPECT_EQ(m.archive, "demo");
  ASSERT_EQ(m.files.size(), 2u);
  const SSignedFile* file = m.Find("/Demo/read me.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->dataLength, 12u);
  // Index 31 checks that the hash was read to its last byte.
  EXPECT_EQ(file->dataHash[31], 0x11);
  EXPECT_EQ(file->resourceHash[0], 0x22);
  EXPECT_EQ(m.Find("/Demo/bin/app")->dataLength, 2147483647u);
  EXPECT_EQ(m.Find("/Demo/missing"), nullptr);
  // Writing the parsed manifest with the parsed signature gives the same text byte for byte, so
  // the form is canonical.
  EXPECT_EQ(SignedManifestText(m, signature), text);
}

// Each case changes one thing in a good text, and every one must be refused. `hash` gives a
// well-formed file line to append after the signature.
TEST(SignedManifestTest, RefusesEveryDeviation) {
  const std::string good = SampleText();
  const std::string hash(64, '1');
  struct Case {
    const char* what;
    std::string text;
  };
  // Formats 1 and 2 are tied to the product lines: format 2 without them and format 1 with them
  // are both refused. 9223372036854775808 is one past the largest signed 64-bit value. "path key
  // twice" renames the second file to the first file's key. The std::string with an explicit
  // length of 13 keeps the NUL, which a plain char pointer would cut at. "text after the
  // signature" adds a well-formed file line after it, so the signature line must come last.
  const Case cases[] = {
      {"empty", ""},
      {"another format", Replace(good, "orva-signature 1", "orva-signature 3")},
      {"the product format without the product",
       Replace(good, "orva-signature 1", "orva-signature 2")},
      {"product lines in the fileset format",
       Replace(good, "archive demo\n", "archive demo\nname D\ninstall_name D\npublisher P\n")},
      {"format with a leading zero", Replace(good, "orva-signature 1", "orva-signature 01")},
      {"CR LF line ends", Replace(good, "sequence 1765600000\n", "sequence 1765600000\r\n")},
      {"short version", Replace(good, "product 01200000", "product 0120000")},
      {"upper-case version", Replace(good, "product 01200000", "product 0120000A")},
      {"no code", Replace(good, "product 01200000 DEMO", "product 01200000 ")},
      {"control byte in code", Replace(good, "DEMO", "DE\tMO")},
      {"signed sequence", Replace(good, "sequence 1765600000", "sequence +1765600000")},
      {"sequence too large", Replace(good, "sequence 1765600000", "sequence 9223372036854775808")},
      {"sequence overflows", Replace(good, "sequence 1765600000", "sequence 99999999999999999999")},
      {"two blanks", Replace(good, "sequence 1765600000", "sequence  1765600000")},
      {"lines swapped", Replace(good, "sequence 1765600000\narchive demo\n",
                                "archive demo\nsequence 1765600000\n")},
      {"no archive", Replace(good, "archive demo\n", "")},
      {"short fileset hash", Replace(good, "fileset abab", "fileset ab")},
      {"upper-case hash", Replace(good, "fileset abab", "fileset ABAB")},
      {"length too large", Replace(good, "2147483647", "2147483648")},
      {"negative length", Replace(good, " 12 ", " -12 ")},
      {"no path key", Replace(good, " /Demo/bin/app\n", " \n")},
      {"path key twice", Replace(good, "/Demo/bin/app", "/Demo/read me.txt")},
      {"byte above ASCII in path", Replace(good, "/Demo/bin/app", "/Demo/bin/\xE9")},
      {"unknown line", Replace(good, "file ", "fiel ")},
      {"no signature", good.substr(0, good.find("signature "))},
      {"short signature", Replace(good, "0102030000", "010203000")},
      {"upper-case signature", Replace(good, "0102030000", "0102030A00")},
      {"no last LF", good.substr(0, good.size() - 1)},
      {"text after the signature", good + "file " + hash + " 1 " + hash + " 0 /x\n"},
      {"NUL in a name", Replace(good, "archive demo", std::string("archive de\0mo", 13))},
  };
  // Each case parses into fresh outputs, and `what` names the failing case in the message.
  for (const Case& c : cases) {
    SSignedManifest m;
    uint8_t signature[kSignatureSize];
    size_t signedLength = 0;
    EXPECT_FALSE(ParseSignedManifest(c.text, &m, signature, &signedLength)) << c.what;
  }
}

// A manifest naming its product: the three lines follow the archive line,
// and only the publisher may be empty.
TEST(SignedManifestTest, TheProductFormatReadsBackAndIsStrict) {
  SSignedManifest named = SampleManifest();
  named.hasProduct = true;
  // An empty install name takes the name. In the publisher, '/' and '"' are written as %2F and
  // %22, their ASCII codes in hex.
  named.product = SignedProductOf("Orva Demo", "", "A/B \"Ltd\"");
  EXPECT_EQ(named.product.installName, "Orva Demo");  // none given: the name
  EXPECT_EQ(named.product.publisher, "A%2FB %22Ltd%22");
  const std::string good = SignedManifestText(named, kSignature);
  // In format 2, the three product lines sit between the archive line and the fileset line.
  EXPECT_NE(good.find("orva-signature 2\nproduct 01200000 DEMO\nsequence 1765600000\n"
                      "archive demo\nname Orva Demo\ninstall_name Orva Demo\n"
                      "publisher A%2FB %22Ltd%22\nfileset abab"),
            std::string::npos)
      << good;
  SSignedManifest m;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  ASSERT_TRUE(ParseSignedManifest(good, &m, signature, &signedLength));
  EXPECT_TRUE(m.hasProduct);
  EXPECT_EQ(m.product.name, "Orva Demo");
  EXPECT_EQ(m.product.installName, "Orva Demo");
  EXPECT_EQ(m.product.publisher, "A%2FB %22Ltd%22");
  EXPECT_EQ(SignedManifestText(m, signature), good);

  // The publisher may be empty, yet its line stays. The "no publisher line" case below shows the
  // line itself is required.
  named.product.publisher.clear();
  const std::string noPublisher = SignedManifestText(named, kSignature);
  ASSERT_TRUE(ParseSignedManifest(noPublisher, &m, signature, &signedLength));
  EXPECT_TRUE(m.product.publisher.empty());

  // The name and install name must not be empty, and the three lines keep their order. A text with
  // product lines under format 1 is refused.
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"no name line", Replace(good, "name Orva Demo\n", "")},
      {"an empty name", Replace(good, "\nname Orva Demo\n", "\nname \n")},
      {"an empty install name", Replace(good, "install_name Orva Demo\n", "install_name \n")},
      {"no publisher line", Replace(good, "publisher A%2FB %22Ltd%22\n", "")},
      {"lines swapped", Replace(good, "name Orva Demo\ninstall_name Orva Demo\n",
                                "install_name Orva Demo\nname Orva Demo\n")},
      {"a control byte", Replace(good, "publisher A%2FB", "publisher A\tB")},
      {"the fileset format", Replace(good, "orva-signature 2", "orva-signature 1")},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(ParseSignedManifest(c.text, &m, signature, &signedLength)) << c.what;
  }
}

// Inserting kMaxSignedManifestSize bytes makes the text longer than the limit, wherever they go.
TEST(SignedManifestTest, RefusesTextBeyondTheLimit) {
  std::string text = SampleText();
  text.insert(text.find("signature "), kMaxSignedManifestSize, 'x');
  SSignedManifest m;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  EXPECT_FALSE(ParseSignedManifest(text, &m, signature, &signedLength));
}

// A manifest with no file lines still writes and parses.
TEST(SignedManifestTest, NoFilesIsAManifestToo) {
  SSignedManifest empty = SampleManifest();
  empty.files.clear();
  SSignedManifest m;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  EXPECT_TRUE(ParseSignedManifest(SignedManifestText(empty, kSignature), &m, signature,
                                  &signedLength));
  EXPECT_TRUE(m.files.empty());
}

TEST(SignedManifestTest, VerifiedReadChecksTheSignature) {
  // SampleText parses in the tests above, so a refusal here comes from the signature check against
  // `key`.
  SPublicKey key;  // not a point of the curve: nothing verifies
  SSignedManifest m;
  EXPECT_FALSE(ReadVerifiedManifest(SampleText(), key, &m));
}

}  // namespace

namespace {

// Format 3: the product form and the patches that may make a file's data.
SSignedManifest PatchedManifest() {
  // Two patches for the same file differ only in base hash and length. The target is copied from
  // the file's data hash, which the parser requires.
  SSignedManifest m = SampleManifest();
  m.hasProduct = true;
  m.product = SignedProductOf("Orva Demo", "", "Varnholt");
  SSignedPatch patch;
  patch.pathKey = "/Demo/bin/app";
  std::memset(patch.baseHash, 0x33, sizeof(patch.baseHash));
  std::memset(patch.patchHash, 0x44, sizeof(patch.patchHash));
  patch.patchLength = 5120;
  std::memcpy(patch.targetHash, m.files[1].dataHash, kSha256Size);
  SSignedPatch older = patch;
  std::memset(older.baseHash, 0x55, sizeof(older.baseHash));
  older.patchLength = 9000;
  m.patches = {patch, older};
  return m;
}

TEST(SignedManifestTest, PatchesReadBackInTheirOwnFormat) {
  const std::string hash33(64, '3'), hash44(64, '4');
  const std::string good = SignedManifestText(PatchedManifest(), kSignature);
  EXPECT_EQ(good.find("orva-signature 3\n"), 0u) << good;
  // A patch line holds the base hash, patch hash, length, target hash and path key, in that order.
  // It follows the last file line.
  EXPECT_NE(good.find(" /Demo/bin/app\npatch " + hash33 + " " + hash44 + " 5120 " +
                      std::string(64, '1') + " /Demo/bin/app\npatch "),
            std::string::npos)
      << good;
  SSignedManifest m;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  ASSERT_TRUE(ParseSignedManifest(good, &m, signature, &signedLength));
  EXPECT_TRUE(m.hasProduct);
  EXPECT_EQ(m.product.name, "Orva Demo");
  ASSERT_EQ(m.patches.size(), 2u);
  uint8_t base[kSha256Size];
  std::memset(base, 0x55, sizeof(base));
  // FindPatch matches both the path key and the base hash. Base 0x55 finds the 9000-byte patch, an
  // unknown base finds none, and a file without patches finds none.
  const SSignedPatch* patch = m.FindPatch("/Demo/bin/app", base);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->patchLength, 9000u);
  EXPECT_EQ(patch->patchHash[0], 0x44);
  std::memset(base, 0x66, sizeof(base));
  EXPECT_EQ(m.FindPatch("/Demo/bin/app", base), nullptr);
  std::memset(base, 0x33, sizeof(base));
  EXPECT_EQ(m.FindPatch("/Demo/read me.txt", base), nullptr);
  EXPECT_EQ(SignedManifestText(m, signature), good);
  // Patch lines are part of the signed body.
  EXPECT_EQ(signedLength, SignedManifestBody(PatchedManifest()).size());

  // Without patches the same manifest is format 2, which installers that
  // know nothing of patches read.
  SSignedManifest plain = PatchedManifest();
  plain.patches.clear();
  // Format 3 is written only when there are patches.
  EXPECT_EQ(SignedManifestText(plain, kSignature).find("orva-signature 2\n"), 0u);
}

TEST(SignedManifestTest, RefusesPatchLinesThatBreakARule) {
  const std::string good = SignedManifestText(PatchedManifest(), kSignature);
  const std::string hash33(64, '3'), hash44(64, '4'), hash55(64, '5'), target(64, '1');
  // These are the exact lines the writer makes, so the cases can drop or repeat them.
  const std::string first = "patch " + hash33 + " " + hash44 + " 5120 " + target + " /Demo/bin/app\n";
  const std::string second = "patch " + hash55 + " " + hash44 + " 9000 " + target + " /Demo/bin/app\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"patches in format 2", Replace(good, "orva-signature 3", "orva-signature 2")},
      {"patches in format 1",
       Replace(Replace(good, "orva-signature 3", "orva-signature 1"),
               "name Orva Demo\ninstall_name Orva Demo\npublisher Varnholt\n", "")},
      {"format 3 without patches", Replace(Replace(good, first, ""), second, "")},
      {"format 3 without the product",
       Replace(good, "name Orva Demo\ninstall_name Orva Demo\npublisher Varnholt\n", "")},
      {"bad hex in the base hash", Replace(good, "patch " + hash33, "patch " + std::string(63, '3') + "g")},
      {"an upper-case patch hash", Replace(good, hash44 + " 5120", std::string(64, 'A') + " 5120")},
      {"a short target hash", Replace(good, "5120 " + target, "5120 " + target.substr(2))},
      {"a patch length too large", Replace(good, " 5120 ", " 2147483648 ")},
      {"a patch length with a sign", Replace(good, " 5120 ", " +5120 ")},
      {"the same base twice", Replace(good, second, first)},
      {"a target that is not the file's data (here its resource part's)",
       Replace(good, "5120 " + target, "5120 " + std::string(64, '2'))},
      {"a file that is not in the manifest", Replace(good, "5120 " + target + " /Demo/bin/app",
                                                    "5120 " + target + " /Demo/bin/other")},
      {"no path key", Replace(good, "5120 " + target + " /Demo/bin/app", "5120 " + target + " ")},
      {"a file line after the patches",
       Replace(good, second, second + "file " + target + " 1 " + target + " 0 /Demo/late\n")},
      {"a missing field", Replace(good, hash44 + " 5120 ", "5120 ")},
  };
  for (const auto& c : cases) {
    SSignedManifest m;
    uint8_t signature[kSignatureSize];
    size_t signedLength = 0;
    EXPECT_FALSE(ParseSignedManifest(c.text, &m, signature, &signedLength)) << c.what;
  }
}

}  // namespace
