// pkatool root, metadata, timestamp and verify-metadata on a real release
// folder: what they write, and what they refuse to write because an
// installer would refuse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "install/signature.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

using pkatool_test::Outcome;
using pkatool_test::RunTool;

// True when something is at `path`; the refusal cases use it to check that a command left no file
// behind.
bool Exists(const std::string& path) { return SFileSpec(path.c_str()).Exists(); }

// The hex SHA-256 of `bytes`, in the form a description names its root by (rootsha256), so a test
// can look for the exact attribute text.
std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[kSha256Size];
  Sha256(bytes.data(), bytes.size(), digest);
  return HexText(digest, kSha256Size).c_str();
}

// Where files are put in place (renamed or moved into their final name),
// in order, while a RecordPlacing lives.
std::vector<std::string>* g_placed = nullptr;

// Wraps the file system's two placing calls so each destination is recorded in order and the saved
// original then does the work. The wrappers are lambdas without captures, as they must convert to
// the plain function pointers the calls hold, so they reach the list through g_placed and the
// originals through the static members.
class RecordPlacing {
 public:
  // The whole set of calls is copied before either is replaced, so the destructor can put back
  // exactly what was there.
  RecordPlacing() : m_saved(file_system::SystemCalls()) {
    g_placed = &placed;
    s_replace = m_saved.replaceWithNewFile;
    s_move = m_saved.moveItem;
    // The destination is recorded before the original runs, so a placing that then fails still
    // appears in the order.
    file_system::SystemCalls().replaceWithNewFile = [](const char* from, const char* to) {
      g_placed->push_back(to);
      return s_replace(from, to);
    };
    file_system::SystemCalls().moveItem = [](const char* from, const char* to) {
      g_placed->push_back(to);
      return s_move(from, to);
    };
  }
  // Puts the saved calls back and clears g_placed, so placings after the record is gone are
  // neither recorded nor written through a dangling list.
  ~RecordPlacing() {
    file_system::SystemCalls() = m_saved;
    g_placed = nullptr;
  }
  RecordPlacing(const RecordPlacing&) = delete;
  RecordPlacing& operator=(const RecordPlacing&) = delete;

  // The place of `path` in the order; -1 when it was not put in place.
  int Last(const std::string& path) const {
    // Searches from the end so the last placing of a path counts: with placed = {a, b, a}, Last(a)
    // is 2, not 0. The order test compares where files finally land.
    for (size_t i = placed.size(); i-- > 0;) {
      if (placed[i] == path) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<std::string> placed;

 private:
  file_system::Calls m_saved;
  static inline bool (*s_replace)(const char*, const char*) = nullptr;
  static inline bool (*s_move)(const char*, const char*) = nullptr;
};

// The text the tool prints for message `id` with up to two arguments substituted, ended by the
// newline the tool adds; arguments a message does not use stay empty.
std::string Said(int id, const std::string& a1 = "", const std::string& a2 = "") {
  return std::string(SString::Substitute(SString(id), SString(a1.c_str()), SString(a2.c_str())).c_str()) + "\n";
}

// Each test starts in a scratch folder with six key pairs, a product source for demo 1.0, and a
// release folder "rel" already holding that release with sequence 5. The folder has no root, and
// so no signed metadata, until a test makes one.
class MetadataCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Three root keys, one key for targets, one online key for the timestamp (and for the
    // snapshot, since no snapshot keys are given), and "other", which no root names. Keygen writes
    // NAME.key and NAME.pub, and the tests use both.
    for (const char* key : {"root1", "root2", "root3", "targets", "online", "other"}) {
      ASSERT_EQ(RunTool({"keygen", dir.Join(key)}).status, 0);
    }
    dir.WriteFile("src/App/app.bin", "program bytes");
    dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.0\nfileset: demo App\n");
    // This release comes before any root exists and is given no metadata keys; a release with such
    // keys into a folder without a root is refused (see the test on releases without a root).
    ASSERT_EQ(RunTool({"release", dir.Join("src/product.txt"), "--out", release, "--key",
                       Key("root1"), "--sequence", "5"})
                  .status,
              0);
  }

  std::string Key(const std::string& name) const { return dir.Join(name + ".key"); }
  std::string Metadata(const std::string& name) const { return release + "/metadata/" + name; }

  // Root 1 names three root keys with threshold 2. The third is given only by its public key, so
  // the two private keys, root1 and root2, are what can meet the threshold when root 2 is signed.
  Outcome InitRoot() {
    return RunTool({"root", "init", "--keys", Key("root1") + "," + Key("root2") + "," + dir.Join("root3.pub"),
                    "--threshold", "2", "--targets-key", Key("targets"), "--timestamp-key", Key("online"),
                    release});
  }

  // The product manifest's sequence defaults to 7, above the 5 of the release made in SetUp; a
  // test passes another key or sequence to see it refused or kept.
  Outcome Sign(const std::string& targetsKey = "targets", const std::string& sequence = "7") {
    return RunTool({"metadata", "--targets-key", Key(targetsKey), "--timestamp-key", Key("online"),
                    "--sequence", sequence, release});
  }

  // The trusted root is root 1 as first written, so after a rotation the check must reach root 2
  // through the N.root.json files in the folder checked, which is the release folder or one of its
  // copies.
  Outcome Verify(const std::string& folder = "") {
    return RunTool({"verify-metadata", "--root", Metadata("1.root.json"), folder.empty() ? release : folder});
  }

  // pkatool release of the product into the release folder, with `more`.
  Outcome Release(const std::vector<std::string>& more, const std::string& sequence = "9") {
    std::vector<std::string> args = {"release", dir.Join("src/product.txt"), "--out", release, "--key",
                                     Key("root1"), "--sequence", sequence, "--server",
                                     "http://127.0.0.1:1/demo/", "--static"};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args);
  }

  std::vector<std::string> MetadataKeys() const {
    return {"--targets-key", Key("targets"), "--timestamp-key", Key("online")};
  }

  testutil::ScratchDir dir;
  // Declared after `dir` so that dir is built first when this member is initialised.
  const std::string release = dir.Join("rel");
};

TEST_F(MetadataCommandsTest, WritesARootAndAReleaseThatVerify) {
  Outcome root = InitRoot();
  ASSERT_EQ(root.status, 0) << root.err;
  // The first root is version 1, and root.json must hold the same bytes as 1.root.json.
  EXPECT_EQ(root.out, Said(kStrPkatoolMetadataWritten, Metadata("1.root.json"), "1"));
  EXPECT_EQ(testutil::ReadFile(Metadata("root.json")), testutil::ReadFile(Metadata("1.root.json")));
  Outcome signed1 = Sign();
  ASSERT_EQ(signed1.status, 0) << signed1.err;
  // A timestamp on its own moves the timestamp to version 2 over the one Sign wrote, and an expiry
  // of one day is accepted.
  Outcome stamped = RunTool({"timestamp", "--key", Key("online"), "--expires", "1d", release});
  ASSERT_EQ(stamped.status, 0) << stamped.err;
  EXPECT_EQ(stamped.out, Said(kStrPkatoolMetadataWritten, Metadata("timestamp.json"), "2"));
  Outcome verified = Verify();
  ASSERT_EQ(verified.status, 0) << verified.err;
  const std::string targets = testutil::ReadFile(Metadata("targets.json"));
  // The archive's manifest keeps the fileset sequence 5 it was released with, while the product
  // manifest below takes the 7 given to Sign.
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
  // Each case runs after a root is made and the release signed. The case is checked for its exit
  // status (1 refused, 2 usage), its message, a file it must not have written, and the targets
  // left as they were.
  struct SCase {
    const char* name;
    std::vector<std::string> args;  // after the root is made and the release signed
    int status;
    std::string err;
    std::string mustNotExist;
  };
  ASSERT_EQ(InitRoot().status, 0);
  ASSERT_EQ(Sign().status, 0);
  // The first case fails because threshold 2 needs both old root keys. The sixth gives root 1 only
  // a public key, so nothing can sign it, and it is aimed at a separate folder so that the root of
  // "rel" does not stop it first.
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
  // Any command that changed the targets would break every case after it; comparing after each
  // case pins the change to its case.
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
  // After all the refused commands the folder still verifies against root 1.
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
  // The targets are still signed by the "targets" key, which root 2 no longer names, so a client
  // following root 2 refuses them.
  EXPECT_EQ(stale.err, Said(kStrVerifyFailed, SString::Substitute(SString(kStrReleaseMetadataUnsigned),
                                                                  SString("targets.json")).c_str()));
  // Signing with the dropped key is refused (status 1) rather than written.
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
  // After the manifest changes, a sequence equal to the last one, 7, is refused; only a higher
  // one, 8, is accepted.
  Outcome lower = Sign("targets", "7");
  EXPECT_EQ(lower.status, 1);
  EXPECT_EQ(lower.err,
            std::string(SString::Substitute(SString(kStrPkatoolSequenceNotHigher), SString("demo"), SString("7"),
                                            SString("7"), SString("metadata"))
                            .c_str()) +
                "\n");
  ASSERT_EQ(Sign("targets", "8").status, 0);
  EXPECT_NE(testutil::ReadFile(Metadata("targets.json")).find(R"({"product":"demo","sequence":8})"),
            std::string::npos);
}

// pkatool release in a folder with a root: the metadata is signed with the
// release, copied beside the offline description and into the static tree,
// and the descriptions name the root.
TEST_F(MetadataCommandsTest, ReleaseSignsTheMetadataAndEveryCopyVerifies) {
  ASSERT_EQ(InitRoot().status, 0);
  Outcome released = Release(MetadataKeys());
  ASSERT_EQ(released.status, 0) << released.err;
  const std::string root = testutil::ReadFile(Metadata("1.root.json"));
  // Both descriptions must name the root by version and hash: rootversion="1" and the hash of the
  // bytes of 1.root.json.
  const std::string named = "rootversion=\"1\" rootsha256=\"" + Sha256Hex(root) + "\"";
  for (const char* desc : {"offline/demo.desc", "internet/demo.desc"}) {
    SCOPED_TRACE(desc);
    EXPECT_NE(testutil::ReadFile(release + "/" + desc).find(named), std::string::npos);
  }
  // The release folder, the copy beside the offline description and the static tree must hold the
  // same metadata, and each must verify by itself.
  for (const std::string& folder : {release, release + "/offline", release + "/static"}) {
    SCOPED_TRACE(folder);
    for (const char* name : {"1.root.json", "root.json", "targets.json", "snapshot.json", "timestamp.json"}) {
      EXPECT_EQ(testutil::ReadFile(folder + "/metadata/" + name), testutil::ReadFile(Metadata(name))) << name;
    }
    Outcome verified = Verify(folder);
    EXPECT_EQ(verified.status, 0) << verified.err;
  }

  // The same contents released again with the same keys: new metadata
  // versions that still verify, the product keeping its sequence.
  Outcome again = Release(MetadataKeys(), "10");
  ASSERT_EQ(again.status, 0) << again.err;
  for (const std::string& folder : {release, release + "/offline", release + "/static"}) {
    SCOPED_TRACE(folder);
    Outcome verified = Verify(folder);
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("targets version 2"), std::string::npos) << verified.out;
  }
  EXPECT_NE(testutil::ReadFile(Metadata("targets.json")).find(R"({"product":"demo","sequence":9})"),
            std::string::npos);
}

// The manifest with a release's patches (STEM.psig) is named as its .sig
// is, so that an installer can refuse a .psig the release does not name.
TEST_F(MetadataCommandsTest, ReleaseNamesTheManifestsWithPatches) {
  ASSERT_EQ(InitRoot().status, 0);
  std::string program;
  // Two thousand lines, each different, so that the 1.2 program differs from 1.1 by one appended
  // line.
  for (int i = 0; i < 2000; ++i) program += "line " + std::to_string(i * 31) + " of the program\n";
  dir.WriteFile("src/App/app.bin", program);
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.1\nfileset: demo App\n");
  ASSERT_EQ(Release(MetadataKeys(), "9").status, 0);
  dir.WriteFile("src/App/app.bin", program + "one more line\n");
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.2\nfileset: demo App\n");
  std::vector<std::string> more = MetadataKeys();
  // --previous points at the release folder itself, so 1.2 is released against the 1.1 it holds
  // and gets a .psig.
  more.insert(more.end(), {"--previous", release});
  Outcome released = Release(more, "10");
  ASSERT_EQ(released.status, 0) << released.err;
  ASSERT_TRUE(Exists(release + "/archives/demo-1.2.psig"));
  const std::string targets = testutil::ReadFile(Metadata("targets.json"));
  // The .psig gets the same custom fields as a .sig, with the sequence given to this release.
  EXPECT_NE(targets.find(R"("archives/demo-1.2.psig":{"custom":{"fileset":"demo","sequence":10,"version":"01020000"})"),
            std::string::npos)
      << targets;
  for (const std::string& folder : {release, release + "/static"}) {
    SCOPED_TRACE(folder);
    Outcome verified = Verify(folder);
    EXPECT_EQ(verified.status, 0) << verified.err;
  }
}

// A copy of the metadata holds only some of the files the targets name:
// those it holds must still match, and the server's folder must hold them all.
TEST_F(MetadataCommandsTest, VerifyChecksWhatACopyHoldsAndRefusesWhatTheServerLacks) {
  ASSERT_EQ(InitRoot().status, 0);
  ASSERT_EQ(Release(MetadataKeys()).status, 0);
  // A copy holds only some files, but each file it does hold must match its entry in the targets.
  dir.WriteFile("rel/static/archives/demo-1.0.sig", "changed");
  Outcome copy = Verify(release + "/static");
  EXPECT_EQ(copy.status, 1);
  EXPECT_EQ(copy.err, Said(kStrPkatoolTargetDiffers, "archives/demo-1.0.sig"));
  // The release folder is the server's, so a named file missing from it is refused with the same
  // message as a changed one.
  ASSERT_TRUE(SFileSpec((release + "/archives/demo-1.0.sig").c_str()).Delete(false));
  Outcome server = Verify();
  EXPECT_EQ(server.status, 1);
  EXPECT_EQ(server.err, Said(kStrPkatoolTargetDiffers, "archives/demo-1.0.sig"));
}

// A release that installers trusting the root would refuse is not
// published: the server's manifest and the descriptions stay as they were.
TEST_F(MetadataCommandsTest, ReleaseRefusesWhatItCannotSignForTheRoot) {
  struct SCase {
    const char* name;
    std::vector<std::string> more;
    std::string sequence;
    int status;
    std::string err;
  };
  ASSERT_EQ(InitRoot().status, 0);
  ASSERT_EQ(Release(MetadataKeys(), "9").status, 0);
  const std::string rootPath = Metadata("root.json");
  const std::vector<SCase> cases = {
      {"no keys for a folder with a root", {}, "10", 2, Said(kStrPkatoolReleaseNeedsMetadataKeys, rootPath)},
      {"only the targets key", {"--targets-key", Key("targets")}, "10", 2,
       Said(kStrPkatoolReleaseNeedsMetadataKeys, rootPath)},
      {"a targets key the root does not name",
       {"--targets-key", Key("other"), "--timestamp-key", Key("online")}, "10", 1,
       Said(kStrPkatoolMetadataRefused, "release",
            std::string(SString::Substitute(SString(kStrReleaseMetadataUnsigned), SString("targets.json")).c_str()))},
      {"an expiry that is no time", {"--targets-key", Key("targets"), "--timestamp-key", Key("online"),
                                     "--timestamp-expires", "7x"},
       "10", 2, Said(kStrPkatoolBadExpiry, "release", "7x")},
  };
  // Saved so that each refused case can be checked to leave the server's manifest, the offline
  // description and the targets untouched.
  const std::string manifest = testutil::ReadFile(release + "/products/demo.txt");
  const std::string desc = testutil::ReadFile(release + "/offline/demo.desc");
  const std::string targets = testutil::ReadFile(Metadata("targets.json"));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Release(c.more, c.sequence);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(testutil::ReadFile(release + "/products/demo.txt"), manifest);
    EXPECT_EQ(testutil::ReadFile(release + "/offline/demo.desc"), desc);
    EXPECT_EQ(testutil::ReadFile(Metadata("targets.json")), targets);
  }
  // A new version whose release sequence is not above the last: its
  // archives are there, but nothing names them.
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.1\nfileset: demo App\n");
  Outcome lower = Release(MetadataKeys(), "9");
  EXPECT_EQ(lower.status, 1);
  EXPECT_EQ(lower.err, std::string(SString::Substitute(SString(kStrPkatoolSequenceNotHigher), SString("demo"),
                                                       SString("9"), SString("9"), SString("release"))
                                       .c_str()) +
                           "\n");
  EXPECT_TRUE(Exists(release + "/archives/demo-1.1.pka"));
  EXPECT_EQ(testutil::ReadFile(release + "/products/demo.txt"), manifest);
  EXPECT_EQ(testutil::ReadFile(release + "/offline/demo.desc"), desc);
  EXPECT_EQ(testutil::ReadFile(Metadata("targets.json")), targets);
  EXPECT_EQ(Verify().status, 0);
}

TEST_F(MetadataCommandsTest, ReleaseRefusesMetadataKeysWithoutARootAndARootThatIsNotItsCopy) {
  // No root: the keys cannot sign anything an installer would check.
  Outcome noRoot = Release(MetadataKeys());
  EXPECT_EQ(noRoot.status, 1);
  EXPECT_EQ(noRoot.err, Said(kStrPkatoolNoRoot, "release", Metadata("root.json")));
  EXPECT_FALSE(Exists(Metadata("targets.json")));
  // root.json that is not N.root.json: a description would name one root
  // and installers fetch another.
  ASSERT_EQ(InitRoot().status, 0);
  // One trailing space is enough: the two roots no longer hold the same bytes, and the release
  // stops before writing any targets.
  dir.WriteFile("rel/metadata/1.root.json", testutil::ReadFile(Metadata("root.json")) + " ");
  Outcome differs = Release(MetadataKeys());
  EXPECT_EQ(differs.status, 1);
  EXPECT_EQ(differs.err, Said(kStrPkatoolRootCopyDiffers, Metadata("1.root.json"), Metadata("root.json")));
  EXPECT_FALSE(Exists(Metadata("targets.json")));
}

// The order a reader of the folders sees: the metadata after the signed
// manifests it names and before the lists that make the release visible;
// in each metadata folder targets first and timestamp last, the roots
// before them.
TEST_F(MetadataCommandsTest, ReleasePutsTheMetadataInPlaceInTheOrderReadersNeed) {
  ASSERT_EQ(InitRoot().status, 0);
  // A new version, so the release puts a new .sig in place and the first pair has something to
  // check.
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.1\nfileset: demo App\n");
  // Records placings only while this release runs, from the signed manifests through every
  // metadata copy to the lists and descriptions.
  RecordPlacing record;
  Outcome released = Release(MetadataKeys());
  ASSERT_EQ(released.status, 0) << released.err;
  const std::string st = release + "/static/metadata/";
  const std::string off = release + "/offline/metadata/";
  // Each pair is "first placed before second". The targets come after the .sig they name, then the
  // snapshot and the timestamp. Each copy gets its roots first and its timestamp last, and the
  // lists and descriptions come after the metadata they depend on.
  const std::vector<std::vector<std::string>> before = {
      {release + "/archives/demo-1.1.sig", Metadata("targets.json")},
      {Metadata("targets.json"), Metadata("snapshot.json")},
      {Metadata("snapshot.json"), Metadata("timestamp.json")},
      {Metadata("timestamp.json"), st + "targets.json"},
      {st + "1.root.json", st + "targets.json"},
      {st + "root.json", st + "targets.json"},
      {st + "targets.json", st + "snapshot.json"},
      {st + "snapshot.json", st + "timestamp.json"},
      {st + "timestamp.json", release + "/static/products/demo.lst"},
      {off + "1.root.json", off + "targets.json"},
      {off + "targets.json", off + "snapshot.json"},
      {off + "snapshot.json", off + "timestamp.json"},
      {off + "timestamp.json", release + "/offline/demo.desc"},
      {Metadata("timestamp.json"), release + "/internet/demo.desc"},
  };
  for (const auto& pair : before) {
    SCOPED_TRACE(pair[0] + " before " + pair[1]);
    ASSERT_GE(record.Last(pair[0]), 0);
    EXPECT_LT(record.Last(pair[0]), record.Last(pair[1]));
  }
  ASSERT_FALSE(record.placed.empty());
  // The product manifest is placed last of all. It is the `pending` file the targets named before
  // it existed in the folder.
  EXPECT_EQ(record.placed.back(), release + "/products/demo.txt");
}

// pkatool timestamp and root rotate keep the static tree's copy following
// the release folder's metadata; the offline copy is the release's own.
TEST_F(MetadataCommandsTest, TheStaticTreeFollowsNewTimestampsAndRoots) {
  ASSERT_EQ(InitRoot().status, 0);
  ASSERT_EQ(Release(MetadataKeys()).status, 0);
  // The offline copy belongs to the release and must not change when only a new timestamp is
  // signed.
  const std::string offlineTimestamp = testutil::ReadFile(release + "/offline/metadata/timestamp.json");
  ASSERT_EQ(RunTool({"timestamp", "--key", Key("online"), release}).status, 0);
  EXPECT_EQ(testutil::ReadFile(release + "/static/metadata/timestamp.json"), testutil::ReadFile(Metadata("timestamp.json")));
  EXPECT_EQ(testutil::ReadFile(release + "/offline/metadata/timestamp.json"), offlineTimestamp);
  EXPECT_EQ(Verify(release + "/static").status, 0);
  Outcome rotated = RunTool({"root", "rotate", "--old-keys", Key("root1") + "," + Key("root2"), "--keys",
                             Key("root2") + "," + Key("root3"), release});
  ASSERT_EQ(rotated.status, 0) << rotated.err;
  EXPECT_EQ(testutil::ReadFile(release + "/static/metadata/2.root.json"), testutil::ReadFile(Metadata("2.root.json")));
  // The static tree's root.json follows the rotation, holding the bytes of 2.root.json.
  EXPECT_EQ(testutil::ReadFile(release + "/static/metadata/root.json"), testutil::ReadFile(Metadata("2.root.json")));
  EXPECT_EQ(Verify(release + "/static").status, 0);
  ASSERT_EQ(Sign("targets", "11").status, 0);
  EXPECT_EQ(testutil::ReadFile(release + "/static/metadata/targets.json"), testutil::ReadFile(Metadata("targets.json")));
  // A release without --static into the folder still keeps the tree's copy.
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.1\nfileset: demo App\n");
  // No --static, but DIR/static/metadata exists from the first release, so the static tree's
  // metadata copy is still updated.
  Outcome plain = RunTool({"release", dir.Join("src/product.txt"), "--out", release, "--key", Key("root1"),
                           "--sequence", "12", "--targets-key", Key("targets"), "--timestamp-key", Key("online")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(testutil::ReadFile(release + "/static/metadata/targets.json"), testutil::ReadFile(Metadata("targets.json")));
  EXPECT_EQ(testutil::ReadFile(release + "/static/metadata/timestamp.json"), testutil::ReadFile(Metadata("timestamp.json")));
}

}  // namespace
