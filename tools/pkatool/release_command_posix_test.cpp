// pkatool release with a signing key (the Linux build signs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

using pkatool_test::Outcome;
using pkatool_test::RunTool;

// Drops one trailing newline only. The text can then sit inside a quoted pubkey attribute, or
// after "pubkey: " in a product file line.
std::string PublicKeyLine(const testutil::ScratchDir& dir, const std::string& name) {
  std::string text = testutil::ReadFile(dir.Join(name + ".pub"));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// `pubkeyLine` goes between the version line and the fileset lines. "" gives a product with no
// pubkey line; any other value must end with its own newline.
void MakeSignedProduct(const testutil::ScratchDir& dir, const std::string& pubkeyLine) {
  dir.WriteFile("src/App/app.bin", "program bytes");
  dir.WriteFile("src/Docs/readme.txt", "read me");
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 2.5\n" + pubkeyLine +
                                       "fileset: app App\nfileset: docs Docs optional\n");
}

TEST(ReleaseSignedTest, SignsEveryArchiveAndNamesTheKey) {
  testutil::ScratchDir dir;
  // keygen on the path "pub" writes pub.key and pub.pub, the two files used below.
  ASSERT_EQ(RunTool({"keygen", dir.Join("pub")}).status, 0);
  MakeSignedProduct(dir, "");
  Outcome released = RunTool({"release", dir.Join("src/product.txt"), "--out", dir.Join("out"),
                              "--key", dir.Join("pub.key"), "--sequence", "77", "--server",
                              "http://127.0.0.1:1/tollan/cgi-bin/package.pl"});
  ASSERT_EQ(released.status, 0) << released.err;
  const std::string key = PublicKeyLine(dir, "pub");
  // The versioned archives and their offline copies must all verify against pub.pub and report the
  // number given with --sequence.
  for (const char* archive : {"out/archives/app-2.5.pka", "out/archives/docs-2.5.pka",
                              "out/offline/app.pka", "out/offline/docs.pka"}) {
    Outcome verified = RunTool({"verify", "--pub", dir.Join("pub.pub"), dir.Join(archive)});
    EXPECT_EQ(verified.status, 0) << archive << "\n" << verified.out << verified.err;
    EXPECT_NE(verified.out.find("sequence 77"), std::string::npos) << verified.out;
  }
  for (const char* desc : {"out/offline/demo.desc", "out/internet/demo.desc"}) {
    // The closing quote in the pattern makes the whole key match, not just a prefix of it.
    EXPECT_NE(testutil::ReadFile(dir.Join(desc)).find(" pubkey=\"" + key + "\""), std::string::npos)
        << desc;
  }

  // The same key named in the product file is taken; another is refused
  // before anything of the new release is served.
  ASSERT_EQ(RunTool({"keygen", dir.Join("other")}).status, 0);
  // The product file now names pub's public key, so only pub.key may sign it.
  MakeSignedProduct(dir, "pubkey: " + key + "\n");
  Outcome same = RunTool({"release", dir.Join("src/product.txt"), "--out", dir.Join("same"),
                          "--key", dir.Join("pub.key")});
  EXPECT_EQ(same.status, 0) << same.err;
  Outcome other = RunTool({"release", dir.Join("src/product.txt"), "--out", dir.Join("other"),
                           "--key", dir.Join("other.key")});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("does not belong to the product's pubkey"), std::string::npos)
      << other.err;
  // No products/demo.txt means no manifest of the refused release was written.
  EXPECT_FALSE(testutil::FileExists(dir.Join("other/products/demo.txt")));
  Outcome unsigned_ = RunTool({"release", dir.Join("src/product.txt"), "--out", dir.Join("none")});
  // A product that names a key but gets no --key is refused with status 2, not 1.
  EXPECT_EQ(unsigned_.status, 2);
  EXPECT_NE(unsigned_.err.find("give its private key with --key"), std::string::npos)
      << unsigned_.err;
  EXPECT_FALSE(testutil::FileExists(dir.Join("none/products/demo.txt")));

  // A .pub beside the key that is not its public half is caught when
  // signing.
  testutil::ScratchDir mixed;
  ASSERT_EQ(RunTool({"keygen", mixed.Join("a")}).status, 0);
  ASSERT_EQ(RunTool({"keygen", mixed.Join("b")}).status, 0);
  // a.pub now holds b's public half, so a.key and the .pub beside it disagree.
  mixed.WriteFile("a.pub", testutil::ReadFile(mixed.Join("b.pub")));
  MakeSignedProduct(mixed, "");
  Outcome swapped = RunTool({"release", mixed.Join("src/product.txt"), "--out", mixed.Join("out"),
                             "--key", mixed.Join("a.key")});
  EXPECT_EQ(swapped.status, 1);
  EXPECT_NE(swapped.err.find("does not belong"), std::string::npos) << swapped.err;
  EXPECT_FALSE(testutil::FileExists(mixed.Join("out/products/demo.txt")));
}

}  // namespace
