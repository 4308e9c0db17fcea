// Tests of pkatool keygen, sign and verify --pub, on archives made with the
// archive builder so that a changed archive has consistent record
// checksums: only the signature can tell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/stream.h"
#include "install/archive_builder.h"
#include "packlist/file_set.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

using pkatool_test::Outcome;
using pkatool_test::RunTool;

// What differs from the archive that was signed.
struct Variant {
  std::string readme = "read me\n";
  std::string toolResource = "resource fork";
  uint8_t toolDestination = kDestNotSet;
  uint8_t readmeLaunch = 0;
  bool extraFile = false;
  bool dropTool = false;
  SVersion version = 0x01500000;
};

void AddFile(SArchiveBuilder* builder, SPackFolder* folder, const char* name,
             const std::string& data, const std::string& resource, uint8_t destination,
             uint8_t launch) {
  auto file = std::make_unique<SPackFile>();
  file->name = name;
  file->mdate = 3155760000u;
  file->destination = destination;
  file->launch = launch;
  SMemoryStream dataStream(data.data(), static_cast<int64_t>(data.size()));
  SMemoryStream resourceStream(resource.data(), static_cast<int64_t>(resource.size()));
  EXPECT_TRUE(builder->AddFile(file.get(), &dataStream, resource.empty() ? nullptr : &resourceStream));
  folder->AddChild(std::move(file));
}

// dir/app.pka: App/readme.txt and App/bin/tool.bin (with a resource part).
std::string BuildArchive(const testutil::ScratchDir& dir, const Variant& v) {
  const std::string path = dir.Join("app.pka");
  SArchiveBuilder builder(kArchiveVersion3);
  EXPECT_TRUE(builder.Create(SString(path.c_str())));
  auto root = std::make_unique<SPackFolder>();
  root->name = "App";
  auto bin = std::make_unique<SPackFolder>();
  bin->name = "bin";
  if (!v.dropTool) {
    AddFile(&builder, bin.get(), "tool.bin", std::string(20000, 't'), v.toolResource,
            v.toolDestination, 0);
  }
  root->AddChild(std::move(bin));
  AddFile(&builder, root.get(), "readme.txt", v.readme, "", kDestNotSet, v.readmeLaunch);
  if (v.extraFile) AddFile(&builder, root.get(), "extra", "x", "", kDestNotSet, 0);
  SFileSet set;
  set.code = "app";
  set.name = "The App";
  set.version = v.version;
  set.SetRoot(std::move(root));
  EXPECT_TRUE(builder.Finish(set));
  return path;
}

class SignCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_key = m_dir.Join("publisher");
    ASSERT_EQ(RunTool({"keygen", m_key}).status, 0);
    m_archive = BuildArchive(m_dir, Variant());
  }

  testutil::ScratchDir m_dir;
  std::string m_key;
  std::string m_archive;
};

TEST_F(SignCommandsTest, KeygenWritesAPrivateKeyAndOneLineAndNeverReplaces) {
  struct stat info;
  ASSERT_EQ(stat((m_key + ".key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string pub = testutil::ReadFile(m_key + ".pub");
  EXPECT_EQ(pub.rfind("ecdsa-p256:", 0), 0u) << pub;
  EXPECT_EQ(pub.find('\n'), pub.size() - 1);
  const std::string key = testutil::ReadFile(m_key + ".key");

  Outcome again = RunTool({"keygen", m_key});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  EXPECT_EQ(testutil::ReadFile(m_key + ".key"), key);
  EXPECT_EQ(testutil::ReadFile(m_key + ".pub"), pub);
  // The private key is never printed.
  EXPECT_EQ(RunTool({"keygen", m_dir.Join("second")}).out.find("PRIVATE KEY"), std::string::npos);
}

TEST_F(SignCommandsTest, SignedArchiveVerifies) {
  Outcome signedRun = RunTool({"sign", "--key", m_key + ".key", "--sequence", "7", m_archive});
  ASSERT_EQ(signedRun.status, 0) << signedRun.err;
  const std::string manifest = testutil::ReadFile(m_dir.Join("app.sig"));
  EXPECT_NE(manifest.find("\nproduct 01500000 app\nsequence 7\narchive app\n"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(" 20000 "), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(" /App/bin/tool.bin\n"), std::string::npos) << manifest;

  Outcome verified = RunTool({"verify", "--pub", m_key + ".pub", m_archive});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("2 files checked, 0 failed."), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("sequence 7"), std::string::npos) << verified.out;
}

// --product-name makes the manifest name the product (format 2): the name,
// the install name (the name unless given) and the publisher (may be
// empty), escaped as names are. The other two need it.
TEST_F(SignCommandsTest, TheProductNamesGoIntoTheManifest) {
  const std::string key = m_key + ".key";
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* lines;  // after the archive line; null: no manifest checked
  } cases[] = {
      {{}, 0, "\narchive app\nfileset "},
      {{"--product-name", "The App"}, 0,
       "\narchive app\nname The App\ninstall_name The App\npublisher \nfileset "},
      {{"--product-name", "The App", "--install-name", "App", "--publisher", "A/B Ltd"}, 0,
       "\narchive app\nname The App\ninstall_name App\npublisher A%2FB Ltd\nfileset "},
      {{"--publisher", "A/B Ltd"}, 2, nullptr},
      {{"--install-name", "App"}, 2, nullptr},
      {{"--product-name", ""}, 2, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"sign", "--key", key, "--sequence", "7"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(m_archive);
    std::string trace;
    for (const std::string& option : c.options) trace += option + " ";
    SCOPED_TRACE(trace);
    std::remove(m_dir.Join("app.sig").c_str());
    EXPECT_EQ(RunTool(args).status, c.status);
    if (c.lines == nullptr) {
      EXPECT_FALSE(testutil::FileExists(m_dir.Join("app.sig")));
      continue;
    }
    const std::string manifest = testutil::ReadFile(m_dir.Join("app.sig"));
    EXPECT_NE(manifest.find(c.lines), std::string::npos) << manifest;
    EXPECT_EQ(RunTool({"verify", "--pub", m_key + ".pub", m_archive}).status, 0);
  }
}

TEST_F(SignCommandsTest, SequenceDefaultsToTheTimeAndRefusesNonNumbers) {
  ASSERT_EQ(RunTool({"sign", "--key", m_key + ".key", m_archive}).status, 0);
  const std::string manifest = testutil::ReadFile(m_dir.Join("app.sig"));
  const size_t at = manifest.find("sequence ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stoll(manifest.substr(at + 9)), 1700000000) << manifest;
  for (const char* bad : {"-1", "x", "1x", "", "9223372036854775808"}) {
    EXPECT_EQ(RunTool({"sign", "--key", m_key + ".key", "--sequence", bad, m_archive}).status, 2)
        << bad;
  }
}

// Each change is made to a fresh archive built the same way, with the
// signed manifest of the original beside it.
TEST_F(SignCommandsTest, EveryChangeFailsVerifyAndNamesIt) {
  ASSERT_EQ(RunTool({"sign", "--key", m_key + ".key", m_archive}).status, 0);
  const std::string signedManifest = testutil::ReadFile(m_dir.Join("app.sig"));
  struct Case {
    const char* what;
    Variant variant;
    const char* expected;
  };
  std::vector<Case> cases;
  Variant v;
  v.readme = "read mE\n";
  cases.push_back({"one byte of a file's data", v, "FAILED /App/readme.txt is not what was signed"});
  v = Variant();
  v.toolResource = "resource forK";
  cases.push_back({"a resource part", v, "FAILED /App/bin/tool.bin is not what was signed"});
  v = Variant();
  v.toolDestination = kDestSystem;
  cases.push_back({"a destination", v, "FAILED the fileset of"});
  v = Variant();
  v.readmeLaunch = 1;
  cases.push_back({"launch", v, "FAILED the fileset of"});
  v = Variant();
  v.extraFile = true;
  cases.push_back({"an added file", v, "FAILED /App/extra is not what was signed"});
  v = Variant();
  v.dropTool = true;
  cases.push_back({"a removed file", v, "FAILED /App/bin/tool.bin was signed but is not"});
  v = Variant();
  v.version = 0x01600000;
  cases.push_back({"the version", v, "names another product, version or archive"});

  for (const Case& c : cases) {
    testutil::ScratchDir other;
    const std::string archive = BuildArchive(other, c.variant);
    other.WriteFile("app.sig", signedManifest);
    Outcome verified = RunTool({"verify", "--pub", m_key + ".pub", archive});
    EXPECT_EQ(verified.status, 1) << c.what;
    EXPECT_NE(verified.out.find(c.expected), std::string::npos) << c.what << "\n" << verified.out;
    // Without a key the records alone are checked, and they are sound.
    EXPECT_EQ(RunTool({"verify", archive}).status, 0) << c.what;
  }
}

TEST_F(SignCommandsTest, AnotherKeyOrAChangedManifestFailsVerify) {
  ASSERT_EQ(RunTool({"sign", "--key", m_key + ".key", "--sequence", "5", m_archive}).status, 0);
  const std::string signedManifest = testutil::ReadFile(m_dir.Join("app.sig"));
  ASSERT_EQ(RunTool({"keygen", m_dir.Join("other")}).status, 0);

  Outcome otherKey = RunTool({"verify", "--pub", m_dir.Join("other.pub"), m_archive});
  EXPECT_EQ(otherKey.status, 1);
  EXPECT_NE(otherKey.out.find("not signed by this key"), std::string::npos) << otherKey.out;

  // Signed by another key, checked against the publisher's.
  ASSERT_EQ(RunTool({"sign", "--key", m_dir.Join("other.key"), m_archive}).status, 0);
  EXPECT_EQ(RunTool({"verify", "--pub", m_key + ".pub", m_archive}).status, 1);

  const std::string edits[][2] = {
      {"sequence 5\n", "sequence 6\n"},
      {"archive app\n", "archive apq\n"},
  };
  for (const auto& edit : edits) {
    std::string changed = signedManifest;
    changed.replace(changed.find(edit[0]), edit[0].size(), edit[1]);
    m_dir.WriteFile("app.sig", changed);
    EXPECT_EQ(RunTool({"verify", "--pub", m_key + ".pub", m_archive}).status, 1) << edit[1];
  }
  std::remove(m_dir.Join("app.sig").c_str());
  Outcome missing = RunTool({"verify", "--pub", m_key + ".pub", m_archive});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("is missing"), std::string::npos) << missing.out;
}

TEST_F(SignCommandsTest, BadKeysAreRefused) {
  m_dir.WriteFile("bad.pub", "ecdsa-p256:AAAA\n");
  m_dir.WriteFile("bad.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  Outcome badPub = RunTool({"verify", "--pub", m_dir.Join("bad.pub"), m_archive});
  EXPECT_EQ(badPub.status, 1);
  EXPECT_NE(badPub.err.find("holds no public key"), std::string::npos) << badPub.err;
  Outcome badKey = RunTool({"sign", "--key", m_dir.Join("bad.key"), m_archive});
  EXPECT_EQ(badKey.status, 1);
  EXPECT_NE(badKey.err.find("not an unencrypted P-256 private key"), std::string::npos)
      << badKey.err;
  EXPECT_FALSE(testutil::FileExists(m_dir.Join("app.sig")));
  // A public key is no private key.
  EXPECT_EQ(RunTool({"sign", "--key", m_key + ".pub", m_archive}).status, 1);
}

}  // namespace
