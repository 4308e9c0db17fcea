// pkatool release --previous with the real xdelta3 (scripts/setup.sh
// installs it; without it these tests fail): the patches it keeps, what
// the .psig says of them, that the installer's decoder turns the earlier
// data into the new with them, and which bases it refuses; pkatool prune
// on a repository with patches.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "framework/byte_sink.h"
#include "install/patch_base.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "install/vcdiff_decoder.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

namespace fs = std::filesystem;

using pkatool_test::Outcome;
using pkatool_test::RunTool;

std::string RandomBytes(std::mt19937* random, size_t count) {
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>((*random)() & 0xFF);
  return bytes;
}

std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[kSha256Size];
  Sha256(bytes.data(), bytes.size(), digest);
  return HexText(digest, kSha256Size).c_str();
}

std::string Hex(const uint8_t hash[kSha256Size]) { return HexText(hash, kSha256Size).c_str(); }

// What the installer makes of `patch` applied to `base`.
std::string Applied(const std::string& patch, const std::string& base) {
  SMemoryPatchBase from(base);
  std::string target;
  SStringSink sink(&target);
  SVcdiffDecoder decoder(&from, &sink);
  const bool ok = decoder.Write(patch.data(), patch.size());
  EXPECT_TRUE(decoder.Finish(ok)) << decoder.error().c_str();
  return target;
}

// The files below `root` (relative path to bytes).
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = testutil::ReadFile(entry.path().string());
    }
  }
  return files;
}

std::string Said(int id, const std::string& a1 = "", const std::string& a2 = "") {
  return SString::Substitute(SString(id), SString(a1.c_str()), SString(a2.c_str())).c_str();
}

// Public: the tampering cases of a table reach into the release folders.
class ReleasePatchesTest : public testing::Test {
 public:
  void SetUp() override { ASSERT_EQ(RunTool({"keygen", dir.Join("pub")}).status, 0); }

  // Writes the product file for `version` with the fileset "app" in App/.
  void Product(const std::string& version) const {
    dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: " + version + "\nfileset: app App\n");
  }

  // Sets App/ to exactly `files` (name to bytes).
  void Files(const std::map<std::string, std::string>& files) const {
    fs::remove_all(dir.Join("src/App"));
    fs::create_directories(dir.Join("src/App"));
    for (const auto& [name, bytes] : files) dir.WriteFile("src/App/" + name, bytes);
  }

  Outcome Release(const std::string& version, const std::string& out,
                  const std::vector<std::string>& more = {}) const {
    Product(version);
    std::vector<std::string> args = {"release", dir.Join("src/product.txt"), "--out", dir.Join(out), "--key",
                                     dir.Join("pub.key"), "--sequence", "40"};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args);
  }

  SPublicKey Key() const {
    std::string text = testutil::ReadFile(dir.Join("pub.pub"));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    SPublicKey key;
    EXPECT_TRUE(ParsePublicKey(SString(text.c_str()), &key));
    return key;
  }

  // The verified manifest at `relative`.
  SSignedManifest Manifest(const std::string& relative) const {
    SSignedManifest manifest;
    EXPECT_TRUE(ReadVerifiedManifest(testutil::ReadFile(dir.Join(relative)), Key(), &manifest)) << relative;
    return manifest;
  }

  // Checks each patch of the .psig at `psig` against the patch file in
  // `repository`/patches and the bytes: `before` (path key to the earlier
  // data of each base) turned into `after`. Gives the path keys patched.
  std::set<std::string> CheckPatches(const std::string& psig, const std::string& repository,
                                     const std::map<std::string, std::vector<std::string>>& before,
                                     const std::map<std::string, std::string>& after) const {
    const SSignedManifest manifest = Manifest(psig);
    std::set<std::string> patched;
    for (const SSignedPatch& patch : manifest.patches) {
      SCOPED_TRACE(patch.pathKey);
      patched.insert(patch.pathKey);
      const std::string name = Hex(patch.patchHash);
      const std::string bytes = testutil::ReadFile(dir.Join(repository + "/patches/" + name.substr(0, 2) + "/" + name));
      EXPECT_EQ(Sha256Hex(bytes), name);
      EXPECT_EQ(bytes.size(), patch.patchLength);
      const SSignedFile* file = manifest.Find(patch.pathKey);
      if (file == nullptr) {
        ADD_FAILURE() << "no file line";
        continue;
      }
      EXPECT_EQ(Hex(patch.targetHash), Hex(file->dataHash));
      const std::string& target = after.at(patch.pathKey);
      EXPECT_EQ(Hex(patch.targetHash), Sha256Hex(target));
      bool baseFound = false;
      for (const std::string& base : before.at(patch.pathKey)) {
        if (Sha256Hex(base) != Hex(patch.baseHash)) continue;
        baseFound = true;
        EXPECT_EQ(Applied(bytes, base), target);
      }
      EXPECT_TRUE(baseFound);
    }
    return patched;
  }

  testutil::ScratchDir dir;
};

// An executable-like binary: random code with a table of text in it.
std::string Program(std::mt19937* random) {
  std::string bytes = RandomBytes(random, 150000);
  for (size_t at = 40000; at < 60000; ++at) bytes[at] = "names of functions\0"[at % 19];
  return bytes;
}

std::string LogLines(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += "2026-01-01 12:00:" + std::to_string(i) + " started the job " + std::to_string(i * 7) + "\n";
  return text;
}

TEST_F(ReleasePatchesTest, KeepsAPatchForEachKindOfChangeWorthIt) {
  std::mt19937 random(7);
  const std::string program = Program(&random);
  std::string edited = program;
  edited.insert(3000, "a new function body");
  edited.erase(90000, 500);
  for (size_t at = 120000; at < 120300; at += 8) edited[at] = 'x';
  struct Case {
    const char* name;
    std::string before;  // empty with `isNew`
    std::string after;
    bool isNew;
    bool patched;
  } cases[] = {
      {"edited.exe", program, edited, false, true},
      {"app.log", LogLines(0, 3000), LogLines(0, 3100), false, true},
      {"replaced.bin", RandomBytes(&random, 60000), RandomBytes(&random, 60000), false, false},
      {"emptied.dat", LogLines(0, 500), "", false, false},
      {"new.txt", "", LogLines(0, 2000), true, false},
      {"same.bin", RandomBytes(&random, 30000), "", false, false},
  };
  cases[5].after = cases[5].before;
  std::map<std::string, std::string> before, after;
  std::map<std::string, std::vector<std::string>> bases;
  std::set<std::string> expected;
  for (const Case& c : cases) {
    if (!c.isNew) before[c.name] = c.before;
    after[c.name] = c.after;
    bases["/App/" + std::string(c.name)] = {c.before};
    if (c.patched) expected.insert("/App/" + std::string(c.name));
  }
  std::map<std::string, std::string> afterKeys;
  for (const auto& [name, bytes] : after) afterKeys["/App/" + name] = bytes;

  Files(before);
  Outcome first = Release("1.0", "prev");
  ASSERT_EQ(first.status, 0) << first.err;
  Files(after);
  Outcome second = Release("1.1", "out", {"--previous", dir.Join("prev"), "--static", "--server", "http://127.0.0.1:1/"});
  ASSERT_EQ(second.status, 0) << second.err;
  // Changed: the edited, appended, replaced and emptied files; the new and
  // the unchanged ones are not.
  EXPECT_NE(second.out.find("patches for app: 2 of 4 changed files, "), std::string::npos) << second.out;

  const std::string psig = testutil::ReadFile(dir.Join("out/archives/app-1.1.psig"));
  EXPECT_EQ(psig.rfind("orva-signature 3\n", 0), 0u);
  EXPECT_EQ(CheckPatches("out/archives/app-1.1.psig", "out", bases, afterKeys), expected);
  // The .sig stays format 2; the .psig says the same with the patch lines.
  SSignedManifest plain = Manifest("out/archives/app-1.1.sig");
  SSignedManifest patched = Manifest("out/archives/app-1.1.psig");
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/archives/app-1.1.sig")).rfind("orva-signature 2\n", 0), 0u);
  EXPECT_EQ(plain.sequence, patched.sequence);
  patched.patches.clear();
  EXPECT_EQ(SignedManifestBody(plain), SignedManifestBody(patched));
  // The static tree holds the same bytes; the offline folder none of them.
  EXPECT_EQ(testutil::ReadFile(dir.Join("out/static/archives/app-1.1.psig")), psig);
  EXPECT_EQ(FilesBelow(dir.Join("out/static/patches")), FilesBelow(dir.Join("out/patches")));
  EXPECT_EQ(FilesBelow(dir.Join("out/patches")).size(), expected.size());
  for (const auto& [name, bytes] : FilesBelow(dir.Join("out/offline"))) {
    EXPECT_EQ(name.find("psig"), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(dir.Join("out/offline/patches")));
  // Nothing of the work is left behind.
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(dir.Join("out"))) top.insert(entry.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"archives", "internet", "offline", "patches", "products", "static"}));
}

TEST_F(ReleasePatchesTest, TheSameInputsGiveTheSamePatches) {
  std::mt19937 random(11);
  const std::string program = Program(&random);
  std::string edited = program;
  edited.replace(5000, 40, std::string(40, 'q'));
  Files({{"a.exe", program}, {"b.log", LogLines(0, 2000)}});
  ASSERT_EQ(Release("1.0", "prev").status, 0);
  Files({{"a.exe", edited}, {"b.log", LogLines(0, 2050)}});
  for (const char* out : {"one", "two"}) {
    Outcome released = Release("1.1", out, {"--previous", dir.Join("prev")});
    ASSERT_EQ(released.status, 0) << released.err;
  }
  EXPECT_EQ(FilesBelow(dir.Join("one/patches")), FilesBelow(dir.Join("two/patches")));
  EXPECT_EQ(FilesBelow(dir.Join("one/patches")).size(), 2u);
  // The text the signature covers (ECDSA draws a new signature each time).
  EXPECT_EQ(SignedManifestBody(Manifest("one/archives/app-1.1.psig")),
            SignedManifestBody(Manifest("two/archives/app-1.1.psig")));
}

// A patch damaged in the release folder (a copy cut short, a disk fault)
// is put right by the next release that makes it.
TEST_F(ReleasePatchesTest, AReleaseRepairsADamagedPatch) {
  std::mt19937 random(12);
  const std::string program = Program(&random);
  std::string edited = program;
  edited.replace(5000, 40, std::string(40, 'q'));
  Files({{"a.exe", program}});
  ASSERT_EQ(Release("1.0", "out").status, 0);
  Files({{"a.exe", edited}});
  ASSERT_EQ(Release("1.1", "out", {"--previous", dir.Join("out")}).status, 0);
  const std::map<std::string, std::string> patches = FilesBelow(dir.Join("out/patches"));
  ASSERT_EQ(patches.size(), 1u);
  const std::string relative = "out/patches/" + patches.begin()->first;
  const std::string good = patches.begin()->second;
  fs::remove(dir.Join(relative));
  dir.WriteFile(relative, good.substr(0, good.size() / 2));
  const Outcome again = Release("1.1", "out", {"--previous", dir.Join("out")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(testutil::ReadFile(dir.Join(relative)), good);
}

// A patch the installer's decoder cannot use (here from an xdelta3 that
// marks its patches as needing a secondary decompressor, which the decoder
// refuses) is left out with a warning: the file goes whole.
TEST_F(ReleasePatchesTest, APatchTheInstallerCannotDecodeIsLeftOut) {
  std::mt19937 random(13);
  const std::string program = Program(&random);
  std::string edited = program;
  edited.replace(7000, 40, std::string(40, 'r'));
  Files({{"a.exe", program}});
  ASSERT_EQ(Release("1.0", "out").status, 0);
  Files({{"a.exe", edited}});
  const std::string fake = dir.WriteFile(
      "bin/xdelta3",
      "#!/bin/sh\n/usr/bin/xdelta3 \"$@\" || exit $?\nfor out; do :; done\n"
      "printf '\\001' | dd of=\"$out\" bs=1 seek=4 conv=notrunc status=none\n");
  fs::permissions(fake, fs::perms::owner_all);
  const std::string path = getenv("PATH");
  setenv("PATH", (dir.Join("bin") + ":" + path).c_str(), 1);
  const Outcome released = Release("1.1", "out", {"--previous", dir.Join("out")});
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(released.status, 0) << released.err;
  EXPECT_NE(released.err.find("pkatool release: warning: the patch of /App/a.exe is left out: "),
            std::string::npos)
      << released.err;
  EXPECT_FALSE(fs::exists(dir.Join("out/archives/app-1.1.psig")));
  EXPECT_TRUE(!fs::exists(dir.Join("out/patches")) || FilesBelow(dir.Join("out/patches")).empty());
}

TEST_F(ReleasePatchesTest, PatchesFromTheNewestEarlierVersionsOfTheFolders) {
  // Four versions in one folder, each released with it as --previous from
  // the second on; the fourth from at most two earlier versions.
  std::mt19937 random(13);
  std::string program = Program(&random);
  std::vector<std::string> versions;
  for (int i = 0; i < 4; ++i) {
    program.replace(1000 + i * 20000, 30, std::string(30, static_cast<char>('a' + i)));
    versions.push_back(program);
    Files({{"a.exe", program}});
    std::vector<std::string> more;
    if (i > 0) more = {"--patch-bases", "2", "--previous", dir.Join("rel")};
    Outcome released = Release("1." + std::to_string(i), "rel", more);
    ASSERT_EQ(released.status, 0) << released.err;
  }
  const SSignedManifest last = Manifest("rel/archives/app-1.3.psig");
  std::set<std::string> basesUsed;
  for (const SSignedPatch& patch : last.patches) basesUsed.insert(Hex(patch.baseHash));
  EXPECT_EQ(basesUsed, (std::set<std::string>{Sha256Hex(versions[1]), Sha256Hex(versions[2])}));
  EXPECT_EQ(CheckPatches("rel/archives/app-1.3.psig", "rel", {{"/App/a.exe", versions}}, {{"/App/a.exe", versions[3]}}),
            (std::set<std::string>{"/App/a.exe"}));
  // The default takes three.
  Files({{"a.exe", versions[3] + "tail"}});
  ASSERT_EQ(Release("1.4", "rel", {"--previous", dir.Join("rel")}).status, 0);
  EXPECT_EQ(Manifest("rel/archives/app-1.4.psig").patches.size(), 3u);
}

// A base whose manifest or archive the release key does not vouch for is
// skipped with a warning; the other bases still give patches.
TEST_F(ReleasePatchesTest, SkipsABaseItCannotVouchFor) {
  std::mt19937 random(17);
  const std::string v0 = Program(&random);
  std::string v1 = v0, v2 = v0;
  v1.replace(100, 10, "version 1!");
  v2.replace(200, 10, "version 2!");
  ASSERT_EQ(RunTool({"keygen", dir.Join("other")}).status, 0);
  struct Case {
    const char* name;
    void (*tamper)(const ReleasePatchesTest& test, const std::string& prev);
    int warning;
  } cases[] = {
      {"manifest edited",
       [](const ReleasePatchesTest& t, const std::string& prev) {
         std::string text = testutil::ReadFile(t.dir.Join(prev + "/archives/app-1.1.sig"));
         text.replace(text.find("file ") + 5, 1, text[text.find("file ") + 5] == '0' ? "1" : "0");
         t.dir.WriteFile(prev + "/archives/app-1.1.sig", text);
       },
       kStrReleaseBaseNotVerified},
      {"signed by another key",
       [](const ReleasePatchesTest& t, const std::string& prev) {
         ASSERT_EQ(RunTool({"sign", "--key", t.dir.Join("other.key"), "--product-name", "Demo",
                            t.dir.Join(prev + "/archives/app-1.1.pka")})
                       .status,
                   0);
       },
       kStrReleaseBaseNotVerified},
      {"archive replaced",
       [](const ReleasePatchesTest& t, const std::string& prev) {
         // Another archive of the same name under the first one's manifest.
         t.Files({{"a.exe", "other bytes than the manifest states"}});
         ASSERT_EQ(t.Release("1.1", prev + "-other").status, 0);
         fs::copy_file(t.dir.Join(prev + "-other/archives/app-1.1.pka"), t.dir.Join(prev + "/archives/app-1.1.pka"),
                       fs::copy_options::overwrite_existing);
       },
       kStrReleaseBaseDiffers},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prev = "prev" + std::to_string(n), out = "out" + std::to_string(n);
    ++n;
    Files({{"a.exe", v0}});
    ASSERT_EQ(Release("1.0", prev).status, 0);
    Files({{"a.exe", v1}});
    ASSERT_EQ(Release("1.1", prev).status, 0);
    c.tamper(*this, prev);
    Files({{"a.exe", v2}});
    Outcome released = Release("1.2", out, {"--previous", dir.Join(prev)});
    ASSERT_EQ(released.status, 0) << released.err;
    const std::string named = c.warning == kStrReleaseBaseNotVerified ? dir.Join(prev + "/archives/app-1.1.sig")
                                                                      : dir.Join(prev + "/archives/app-1.1.pka");
    EXPECT_NE(released.err.find(Said(c.warning, named)), std::string::npos) << released.err;
    const SSignedManifest manifest = Manifest(out + "/archives/app-1.2.psig");
    ASSERT_EQ(manifest.patches.size(), 1u);
    EXPECT_EQ(Hex(manifest.patches[0].baseHash), Sha256Hex(v0));
  }
}

TEST_F(ReleasePatchesTest, RefusesPreviousFoldersItCannotUse) {
  Files({{"a.exe", LogLines(0, 100)}});
  ASSERT_EQ(Release("1.0", "prev").status, 0);
  fs::create_directories(dir.Join("empty"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool withKey;
    int status;
    std::string said;
  } cases[] = {
      {"an empty folder", {"--previous", dir.Join("empty")}, true, 1,
       Said(kStrReleasePreviousUnusable, dir.Join("empty"))},
      {"no earlier version", {"--previous", dir.Join("prev")}, true, 1,
       Said(kStrReleasePreviousUnusable, dir.Join("prev"))},
      {"no key", {"--previous", dir.Join("prev")}, false, 2, Said(kStrReleasePreviousNeedsKey)},
      {"no bases", {"--previous", dir.Join("prev"), "--patch-bases", "0"}, true, 2,
       Said(kStrReleaseBadPatchBases, "0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Product(std::string(c.name) == "no earlier version" ? "1.0" : "1.1");
    std::vector<std::string> args = {"release", dir.Join("src/product.txt"), "--out", dir.Join("out")};
    if (c.withKey) args.insert(args.end(), {"--key", dir.Join("pub.key")});
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome released = RunTool(args);
    EXPECT_EQ(released.status, c.status);
    EXPECT_NE(released.err.find(c.said), std::string::npos) << released.err;
    EXPECT_FALSE(fs::exists(dir.Join("out")));
  }
}

// prune keeps what a kept release's .psig names and deletes the rest, in
// the repository and its static tree.
TEST_F(ReleasePatchesTest, PruneKeepsThePatchesOfTheReleasesItKeeps) {
  std::mt19937 random(19);
  std::string program = Program(&random);
  for (int i = 0; i < 4; ++i) {
    program.replace(1000 + i * 20000, 30, std::string(30, static_cast<char>('a' + i)));
    Files({{"a.exe", program}});
    std::vector<std::string> more = {"--static", "--server", "http://127.0.0.1:1/"};
    if (i > 0) more.insert(more.end(), {"--patch-bases", "1", "--previous", dir.Join("rel")});
    ASSERT_EQ(Release("1." + std::to_string(i), "rel", more).status, 0);
  }
  // Each of 1.1 to 1.3 made one patch from the version before it.
  ASSERT_EQ(FilesBelow(dir.Join("rel/patches")).size(), 3u);
  auto namedBy = [&](const std::string& stem) {
    const SSignedManifest manifest = Manifest("rel/archives/" + stem + ".psig");
    const std::string name = Hex(manifest.patches.at(0).patchHash);
    return name.substr(0, 2) + "/" + name;
  };
  const std::string of11 = namedBy("app-1.1"), of12 = namedBy("app-1.2"), of13 = namedBy("app-1.3");

  Outcome dry = RunTool({"prune", "--keep", "2", "--dry-run", dir.Join("rel")});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find(of11), std::string::npos) << dry.out;
  EXPECT_EQ(FilesBelow(dir.Join("rel/patches")).size(), 3u);

  Outcome pruned = RunTool({"prune", "--keep", "2", dir.Join("rel")});
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  for (const char* tree : {"rel", "rel/static"}) {
    SCOPED_TRACE(tree);
    std::set<std::string> left;
    for (const auto& [name, bytes] : FilesBelow(dir.Join(std::string(tree) + "/patches"))) left.insert(name);
    EXPECT_EQ(left, (std::set<std::string>{of12, of13}));
    EXPECT_FALSE(fs::exists(dir.Join(std::string(tree) + "/archives/app-1.1.psig")));
    EXPECT_TRUE(fs::exists(dir.Join(std::string(tree) + "/archives/app-1.2.psig")));
  }
  EXPECT_FALSE(fs::exists(dir.Join("rel/archives/app-1.1.pka")));

  // A .psig that does not parse: what it names is unknown, so no patch goes.
  dir.WriteFile("rel/archives/app-1.3.psig", "not a manifest");
  Outcome unreadable = RunTool({"prune", "--keep", "1", dir.Join("rel")});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find(Said(kStrPruneBadPatchManifest, dir.Join("rel/archives/app-1.3.psig"))),
            std::string::npos)
      << unreadable.err;
  EXPECT_EQ(FilesBelow(dir.Join("rel/patches")).size(), 2u);
}

}  // namespace
