// pkatool root, metadata, timestamp and verify-metadata on a real release
// folder: what they write, and what they refuse to write because an
// installer would refuse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

using pkatool_test::Outcome;
using pkatool_test::RunTool;

bool Exists(const std::string& path) { return SFileSpec(path.c_str()).Exists(); }

std::string Said(int id, const std::string& a1 = "", const std::string& a2 = "") {
  return std::string(SString::Substitute(SString(id), SString(a1.c_str()), SString(a2.c_str())).c_str()) + "\n";
}

class MetadataCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : {"root1", "root2", "root3", "targets", "online", "other"}) {
      ASSERT_EQ(RunTool({"keygen", dir.Join(key)}).status, 0);
    }
    dir.WriteFile("src/App/app.bin", "program bytes");
    dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.0\nfileset: demo App\n");
    ASSERT_EQ(RunTool({"release", dir.Join("src/product.txt"), "--out", release, "--key",
                       Key("root1"), "--sequence", "5"})
                  .status,
              0);
  }

  std::string Key(const std::string& name) const { return dir.Join(name + ".key"); }
  std::string Metadata(const std::string& name) const { return release + "/metadata/" + name; }

  Outcome InitRoot() {
    return RunTool({"root", "init", "--keys", Key("root1") + "," + Key("root2") + "," + dir.Join("root3.pub"),
                    "--threshold", "2", "--targets-key", Key("targets"), "--timestamp-key", Key("online"),
                    release});
  }

  Outcome Sign(const std::string& targetsKey = "targets", const std::string& sequence = "7") {
    return RunTool({"metadata", "--targets-key", Key(targetsKey), "--timestamp-key", Key("online"),
                    "--sequence", sequence, release});
  }

  Outcome Verify() {
    return RunTool({"verify-metadata", "--root", Metadata("1.root.json"), release});
  }

  testutil::ScratchDir dir;
  const std::string release = dir.Join("rel");
};

TEST_F(MetadataCommandsTest, WritesARootAndAReleaseThatVerify) {
  Outcome root = InitRoot();
  ASSERT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(root.out, Said(kStrPkatoolMetadataWritten, Metadata("1.root.json"), "1"));
  EXPECT_EQ(testutil::ReadFile(Metadata("root.json")), testutil::ReadFile(Metadata("1.root.json")));
  Outcome signed1 = Sign();
  ASSERT_EQ(signed1.status, 0) << signed1.err;
  Outcome stamped = RunTool({"timestamp", "--key", Key("online"), "--expires", "1d", release});
  ASSERT_EQ(stamped.status, 0) << stamped.err;
  EXPECT_EQ(stamped.out, Said(kStrPkatoolMetadataWritten, Metadata("timestamp.json"), "2"));
  Outcome verified = Verify();
  ASSERT_EQ(verified.status, 0) << verified.err;
  const std::string targets = testutil::ReadFile(Metadata("targets.json"));
  EXPECT_NE(targets.find(R"("archives/demo-1.0.sig":{"custom":{"fileset":"demo","sequence":5,"version":"01000000"})"),
            std::string::npos)
      << targets;
  EXPECT_NE(targets.find(R"("products/demo.txt":{"custom":{"product":"demo","sequence":7})"), std::string::npos);

  // A file of the release changed after signing.
  dir.WriteFile("rel/products/demo.txt", "changed");
  Outcome changed = Verify();
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.err, Said(kStrPkatoolTargetDiffers, "products/demo.txt"));
}

TEST_F(MetadataCommandsTest, RefusesToWriteWhatAnInstallerWouldRefuse) {
  struct SCase {
    const char* name;
    std::vector<std::string> args;  // after the root is made and the release signed
    int status;
    std::string err;
    std::string mustNotExist;
  };
  ASSERT_EQ(InitRoot().status, 0);
  ASSERT_EQ(Sign().status, 0);
  const std::vector<SCase> cases = {
      {"a root rotation signed by one of two old root keys",
       {"root", "rotate", "--old-keys", Key("root1"), "--keys", Key("other") + "," + Key("targets"), release},
       1,
       Said(kStrPkatoolMetadataRefused, "root",
            std::string(SString::Substitute(SString(kStrReleaseMetadataUnsigned), SString("2.root.json")).c_str())),
       Metadata("2.root.json")},
      {"targets signed by a key the root does not name",
       {"metadata", "--targets-key", Key("other"), "--timestamp-key", Key("online"), release},
       1,
       Said(kStrPkatoolMetadataRefused, "metadata",
            std::string(SString::Substitute(SString(kStrReleaseMetadataUnsigned), SString("targets.json")).c_str())),
       ""},
      {"a threshold above the number of root keys",
       {"root", "rotate", "--old-keys", Key("root1") + "," + Key("root2"), "--keys", Key("root1"), "--threshold",
        "2", release},
       2, Said(kStrPkatoolBadThreshold, "root", "1"), Metadata("2.root.json")},
      {"an expiry that is no time", {"timestamp", "--key", Key("online"), "--expires", "7x", release}, 2,
       Said(kStrPkatoolBadExpiry, "timestamp", "7x"), ""},
      {"a second root 1", {"root", "init", "--keys", Key("root1"), "--targets-key", Key("targets"),
                           "--timestamp-key", Key("online"), release},
       1, Said(kStrFileExists, Metadata("root.json")), ""},
      {"root 1 with root keys that cannot sign",
       {"root", "init", "--keys", dir.Join("root1.pub"), "--targets-key", Key("targets"), "--timestamp-key",
        Key("online"), dir.Join("other-release")},
       1,
       Said(kStrPkatoolMetadataRefused, "root",
            std::string(SString::Substitute(SString(kStrReleaseMetadataUnsigned), SString("root.json")).c_str())),
       dir.Join("other-release/metadata/1.root.json")},
  };
  const std::string targetsBefore = testutil::ReadFile(Metadata("targets.json"));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = RunTool(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    if (!c.mustNotExist.empty()) {
      EXPECT_FALSE(Exists(c.mustNotExist));
    }
    EXPECT_EQ(testutil::ReadFile(Metadata("targets.json")), targetsBefore);
  }
  EXPECT_EQ(Verify().status, 0);
}

TEST_F(MetadataCommandsTest, RotatesAndRevokesKeys) {
  ASSERT_EQ(InitRoot().status, 0);
  ASSERT_EQ(Sign().status, 0);
  // Root 2 drops root key 1 and hands targets to another key.
  Outcome rotated = RunTool({"root", "rotate", "--old-keys", Key("root1") + "," + Key("root2"), "--keys",
                             Key("root2") + "," + Key("root3"), "--targets-key", Key("other"), release});
  ASSERT_EQ(rotated.status, 0) << rotated.err;
  EXPECT_TRUE(Exists(Metadata("2.root.json")));
  // The targets signed with the revoked key no longer verify; signed again, they do.
  Outcome stale = Verify();
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.err, Said(kStrVerifyFailed, SString::Substitute(SString(kStrReleaseMetadataUnsigned),
                                                                  SString("targets.json")).c_str()));
  EXPECT_EQ(Sign("targets", "8").status, 1);
  Outcome resigned = Sign("other", "8");
  ASSERT_EQ(resigned.status, 0) << resigned.err;
  EXPECT_EQ(Verify().status, 0);
  // Root 3 needs two of root 2's root keys: root key 1 no longer counts.
  Outcome revoked = RunTool({"root", "rotate", "--old-keys", Key("root1") + "," + Key("root2"), release});
  EXPECT_EQ(revoked.status, 1);
  EXPECT_FALSE(Exists(Metadata("3.root.json")));
}

TEST_F(MetadataCommandsTest, KeepsAProductsSequenceUntilItsManifestChanges) {
  ASSERT_EQ(InitRoot().status, 0);
  ASSERT_EQ(Sign("targets", "7").status, 0);
  // Unchanged: the product keeps 7 whatever is given.
  ASSERT_EQ(Sign("targets", "3").status, 0);
  EXPECT_NE(testutil::ReadFile(Metadata("targets.json")).find(R"({"product":"demo","sequence":7})"),
            std::string::npos);
  // Changed: the sequence given must be higher.
  dir.WriteFile("rel/products/demo.txt", "a new release");
  Outcome lower = Sign("targets", "7");
  EXPECT_EQ(lower.status, 1);
  EXPECT_EQ(lower.err,
            std::string(SString::Substitute(SString(kStrPkatoolSequenceNotHigher), SString("demo"), SString("7"),
                                            SString("7"))
                            .c_str()) +
                "\n");
  ASSERT_EQ(Sign("targets", "8").status, 0);
  EXPECT_NE(testutil::ReadFile(Metadata("targets.json")).find(R"({"product":"demo","sequence":8})"),
            std::string::npos);
}

}  // namespace
