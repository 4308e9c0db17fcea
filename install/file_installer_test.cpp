// The file installer over real folders: what it installs, what it leaves,
// where things go, their dates and attributes, shortcuts and launch file,
// the self-update case, progress and cancel.
#include "install/file_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/file_faults_for_test.h"
#include "framework/file_spec.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "install/adler32.h"
#include "install/file_times.h"
#include "install/install_test_support_for_test.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "install/up_to_date.h"
#include "string_ids.h"
#include "tests/test_util.h"

namespace {

using install_test::BuildProduct;
using install_test::ProductFile;
using install_test::RecentDate;
using install_test::Snapshot;

// Every byte is the low 8 bits of one draw from a Mersenne Twister seeded with `seed`, so a given
// seed yields the same bytes on every run and a failing case can be repeated.
std::string RandomText(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Records what the passes report; cancels once `cancelAfter` bytes went by.
class RecordingProgress : public SInstallProgress {
 public:
  // The size argument is ignored. A name equal to the last one recorded is not appended again, so
  // an item reported twice in a row appears once in `names`.
  void BeginItem(const SString& name, int64_t) override {
    if (names.empty() || names.back() != name.c_str()) names.push_back(name.c_str());
  }
  void Advance(int64_t count) override { bytes += count; }
  void EndItem() override { ++ended; }
  // The default `cancelAfter` of -1 never cancels. Otherwise the check turns true once the running
  // total reaches the limit: with 100000 it turns true at the first `Advance` that brings `bytes`
  // to 100000 or more.
  bool IsCancelled() override { return cancelAfter >= 0 && bytes >= cancelAfter; }

  std::vector<std::string> names;
  int64_t bytes = 0;
  int ended = 0;
  int64_t cancelAfter = -1;
};

// Each test gets its own scratch folder. Its "location" subfolder is the install folder, and the
// products built here all have the root folder "App".
class FileInstallerTest : public testing::Test {
 protected:
  void SetUp() override { m_location = m_dir.MakeDir("location"); }

  std::string Archive() const { return m_dir.Join("demo.pka"); }
  // The path below the installed root folder "App" that the products in these tests use.
  std::string Installed(const std::string& rel) const { return m_location + "/App/" + rel; }

  // Walks, unpacks and commits; then finishes or rolls back.
  bool Install(SFileSet* set, SFileInstaller* installer, SInstallProgress* progress = nullptr) {
    // The order the installer needs: `Accept` walks the set and fills `items()`, then the archive
    // is opened before `UnpackAll` reads its records.
    set->Accept(installer);
    EXPECT_TRUE(installer->OpenArchive(Archive().c_str()));
    // `&&` short-circuits, so `CommitAll` runs only after a successful unpack. A failure or a
    // cancel in either pass leads to `RollBack`.
    const bool ok = installer->UnpackAll(progress) && installer->CommitAll(progress);
    if (ok) {
      installer->FinishAll();
    } else {
      installer->RollBack();
    }
    return ok;
  }

  // Writes a file at `rel` below the install folder with modification date
  // `mdate`.
  void Place(const std::string& rel, const std::string& data, SDateTime mdate) {
    // `WriteFile` returns the full path. The date is set afterwards because writing the file gives
    // it the current time.
    const std::string path = m_dir.WriteFile("location/App/" + rel, data);
    SFileSpec spec(path.c_str());
    ASSERT_TRUE(spec.SetModificationDate(mdate));
  }

  testutil::ScratchDir m_dir;
  std::string m_location;
};

TEST_F(FileInstallerTest, InstallsNestedFoldersWithDatesAndNoTemporaryFilesLeft) {
  const SDateTime when = RecentDate();
  const std::string big = RandomText(300000, 1);
  SFileSet set;
  BuildProduct(Archive(), "App",
               {{"readme.txt", "hello\n", when},
                {"bin/tool.exe", big, when - 10},
                {"docs/sub/note.txt", std::string(5000, 'n'), when - 20},
                {"empty.txt", "", when}},
               &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  RecordingProgress progress;
  ASSERT_TRUE(Install(&set, &installer, &progress)) << installer.result().error().c_str();

  EXPECT_EQ(testutil::ReadFile(Installed("readme.txt")), "hello\n");
  EXPECT_EQ(testutil::ReadFile(Installed("bin/tool.exe")), big);
  EXPECT_EQ(testutil::ReadFile(Installed("docs/sub/note.txt")), std::string(5000, 'n'));
  EXPECT_TRUE(testutil::FileExists(Installed("empty.txt")));
  // The placed file carries its entry's own modification date, here 10 s before the others.
  EXPECT_EQ(SFileSpec(Installed("bin/tool.exe").c_str()).GetModificationDate(), when - 10);
  // Whatever the entry's date, the millisecond part of an installed file's modification time is
  // `kInstalledMilliseconds`.
  EXPECT_EQ(ModificationMilliseconds(Installed("readme.txt").c_str()), kInstalledMilliseconds);
  EXPECT_EQ(ModificationMilliseconds(Installed("docs/sub/note.txt").c_str()), kInstalledMilliseconds);
  // App, bin, docs, docs/sub were made by this installer, outermost first.
  ASSERT_EQ(installer.createdFolders().size(), 4u);
  EXPECT_EQ(std::string(installer.createdFolders()[0].GetName().c_str()), "App");
  // `Snapshot` walks the whole install folder. A path containing ".tmp" would be an unpack
  // temporary left behind.
  for (const auto& [path, entry] : Snapshot(m_location)) {
    EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
  }
  // Progress names every item in queue order (children by name: bin, docs,
  // empty.txt, readme.txt) and counts every stored byte.
  EXPECT_EQ(progress.names,
            (std::vector<std::string>{"tool.exe", "note.txt", "empty.txt", "readme.txt"}));
  // The advances add up exactly to the installer's own total, so a progress bar would end at 100%.
  EXPECT_EQ(progress.bytes, installer.TotalBytes());
  EXPECT_EQ(progress.ended, 4);
}

TEST_F(FileInstallerTest, UpToDateTestDecidesWhatIsInstalled) {
  const SDateTime when = RecentDate();
  const std::string data = "version two of the file\n";
  struct Case {
    const char* what;
    int offset;            // existing modification time - mdate, in seconds
    std::string existing;  // existing bytes
    bool installed;
  };
  const std::vector<Case> cases = {
      {"1 s later: the same file", 1, data, false},
      {"2 s later: counts as newer", 2, data, false},
      {"3 s earlier: older", -3, data, true},
      {"2 s earlier: within the window", -2, data, false},
      {"much later: newer", 3600, "x", false},
      {"same time, other size", 0, "short", true},
      // The creation time is 5 s off: where the system keeps creation
      // times the checksum decides; where it keeps none (POSIX, or a Wine
      // prefix on a file system without them), size and time do, as rsync's
      // quick check does.
      {"same size and time, creation 5 s off, other content", 0, std::string(data.size(), 'z'),
       true},
      {"same size and time, creation 5 s off, same content", 0, data, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::ScratchDir dir;
    const std::string location = dir.MakeDir("location");
    const std::string path = dir.WriteFile("location/App/file.txt", c.existing);
    SFileSpec existing(path.c_str());
    // `SetDates` takes creation first, then modification. Creation lands 5 s after `when`;
    // modification lands at `when` plus the case's offset.
    ASSERT_TRUE(existing.SetDates(when + 5, when + c.offset));
    // Whether this system kept the creation time just set.
    const bool creationKept = existing.GetCreationDate() == when + 5;
    const bool contentDecides = c.offset == 0 && c.existing.size() == data.size();
    // Worked case: "other content" expects an install only if creation was kept. Without creation
    // dates, size and time match, so the file is kept and `expected` becomes false. For the "same
    // content" case `c.installed` is already false.
    const bool expected = contentDecides && !creationKept ? false : c.installed;
    SFileSet set;
    BuildProduct(dir.Join("demo.pka"), "App", {{"file.txt", data, when}}, &set);
    SFileInstaller installer(SFileSpec(location.c_str()));
    set.Accept(&installer);
    ASSERT_TRUE(installer.result().ok()) << installer.result().error().c_str();
    // `Accept` alone decides: an up-to-date file yields no item, and a file to replace yields one.
    EXPECT_EQ(installer.items().size(), expected ? 1u : 0u);
  }
}

// A re-run over an installed product decides on each file with the look-up
// that finds it: its size and date come with it (on Windows the date is
// read on its own), not from further look-ups of the same file.
TEST_F(FileInstallerTest, AFileInPlaceIsDecidedOnByOneLookUp) {
  const SDateTime when = RecentDate();
  // Installs `count` files, then walks the set again over them and returns how many info and date
  // look-ups that second walk made.
  auto lookUpsOfUpToDateWalk = [&](int count) {
    // Built with append: mingw's GCC takes `"p" + std::to_string(count)`
    // for an overlapping copy of 2 GiB (-Wrestrict) and stops the build.
    std::string name = "p";
    name += std::to_string(count);
    const std::string location = m_dir.MakeDir(name);
    std::vector<ProductFile> files;
    for (int i = 0; i < count; ++i) {
      std::string file = "f";
      file += std::to_string(i);
      files.push_back({file, "data", when});
    }
    SFileSet set;
    const std::string archive = m_dir.Join(name + ".pka");
    BuildProduct(archive, "App", files, &set);
    SFileInstaller first(SFileSpec(location.c_str()));
    set.Accept(&first);
    EXPECT_TRUE(first.OpenArchive(archive.c_str()));
    EXPECT_TRUE(first.UnpackAll(nullptr) && first.CommitAll(nullptr));
    first.FinishAll();
    SFileInstaller again(SFileSpec(location.c_str()));
    // Created after the first install and after `again` is built, just before the second walk, so
    // the counts it returns belong to that walk.
    SFileFaults faults;
    set.Accept(&again);
    EXPECT_TRUE(again.result().ok()) << again.result().error().c_str();
    // Every file is in place and current, so the second walk queues nothing and only looks the
    // files up.
    EXPECT_TRUE(again.items().empty());
    return faults.Count(SFileFaults::kGetInfo) + faults.Count(SFileFaults::kGetDates);
  };
  // Windows: the look-up, the date, and the creation date where kept.
  const int perFile = kWindowsBuild ? (SFileSpec::HasCreationDates() ? 3 : 2) : 1;
  // Subtracting the 3-file run from the 6-file run cancels the fixed look-ups, such as the root
  // folders, leaving three files' worth. That is 3 on POSIX, and 3 × 3 = 9 on Windows where
  // creation dates are kept.
  EXPECT_EQ(lookUpsOfUpToDateWalk(6) - lookUpsOfUpToDateWalk(3), 3 * perFile);
}

// The manifest a publisher would sign for `files` below the root folder
// "App": each file's data length and SHA-256, an empty resource part.
SSignedManifest ManifestOf(const std::vector<ProductFile>& files) {
  SSignedManifest manifest;
  for (const ProductFile& file : files) {
    SSignedFile signedFile;
    signedFile.pathKey = "/App/" + file.path;
    EXPECT_TRUE(Sha256(file.data.data(), file.data.size(), signedFile.dataHash));
    signedFile.dataLength = file.data.size();
    // The resource hash is the SHA-256 of zero bytes, matching a file with no resource part.
    EXPECT_TRUE(Sha256("", 0, signedFile.resourceHash));
    // The index is recorded before `push_back`, so `size()` is the new entry's position: the first
    // file maps to 0, the second to 1.
    manifest.index[signedFile.pathKey] = manifest.files.size();
    manifest.files.push_back(signedFile);
  }
  return manifest;
}

TEST_F(FileInstallerTest, ASignedFilesetKeepsOnlyFilesHoldingTheSignedBytes) {
  const SDateTime when = RecentDate();
  const std::string data = "version two of the file\n";
  struct Case {
    const char* what;
    std::string existing;  // bytes already in place
    int offset;            // their modification time - mdate, in seconds
    bool keptUnsigned;     // what the quick check alone decides
    bool keptSigned;
  };
  const std::vector<Case> cases = {
      {"planted by someone else, dated now", "#!/bin/sh\necho planted\n", 3600, true, false},
      {"planted with the same size and date", std::string(data.size(), 'z'), 0, true, false},
      {"planted one byte longer, newer", data + "x", 3600, true, false},
      {"the signed bytes, same date", data, 0, true, true},
      {"the signed bytes, newer date", data, 3600, true, true},
      {"an older file", data, -3600, false, false},
  };
  for (const Case& c : cases) {
    // Each case runs twice over the same file on disk, without and then with the manifest, so the
    // two expectations can be compared directly.
    for (const bool isSigned : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (isSigned ? ", signed" : ", unsigned"));
      testutil::ScratchDir dir;
      const std::string location = dir.MakeDir("location");
      const std::string path = dir.WriteFile("location/App/file.txt", c.existing);
      // Created when the entry says, so that where the system keeps
      // creation times the quick check alone keeps the same-size file too.
      ASSERT_TRUE(SFileSpec(path.c_str()).SetDates(when, when + c.offset));
      const std::vector<ProductFile> files = {{"file.txt", data, when}};
      SFileSet set;
      BuildProduct(dir.Join("demo.pka"), "App", files, &set);
      const SSignedManifest manifest = ManifestOf(files);
      SFileInstaller installer(SFileSpec(location.c_str()));
      if (isSigned) installer.SetSignedManifest(&manifest);
      set.Accept(&installer);
      ASSERT_TRUE(installer.result().ok()) << installer.result().error().c_str();
      // Worked case: "planted with the same size and date" passes the quick check, so it is kept
      // unsigned. Its SHA-256 differs from the signed one, so with the manifest it is replaced.
      const bool kept = isSigned ? c.keptSigned : c.keptUnsigned;
      EXPECT_EQ(installer.items().size(), kept ? 0u : 1u);
      // A file that is replaced ends up holding the signed bytes.
      ASSERT_TRUE(installer.OpenArchive(dir.Join("demo.pka").c_str()));
      ASSERT_TRUE(installer.UnpackAll(nullptr) && installer.CommitAll(nullptr))
          << installer.result().error().c_str();
      installer.FinishAll();
      EXPECT_EQ(testutil::ReadFile(path), kept ? c.existing : data);
    }
  }
}

#if !defined(_WIN32)
// A link at the file's place is not kept even when what it points at holds
// the signed bytes: whoever made it can change its target later. The link
// itself is replaced; its target stays as it was.
TEST_F(FileInstallerTest, ASignedFilesetNeverKeepsALinkInTheFilesPlace) {
  const SDateTime when = RecentDate();
  const std::string data = "the publisher's bytes\n";
  const std::string target = m_dir.WriteFile("elsewhere/file.txt", data);
  ASSERT_TRUE(SFileSpec(target.c_str()).SetDates(when, when));
  std::filesystem::create_directories(m_location + "/App");
  // The link points at a file holding exactly the signed bytes with the entry's dates, so only its
  // being a link can cause the replacement.
  std::filesystem::create_symlink(target, Installed("file.txt"));
  const std::vector<ProductFile> files = {{"file.txt", data, when}};
  SFileSet set;
  BuildProduct(Archive(), "App", files, &set);
  const SSignedManifest manifest = ManifestOf(files);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  installer.SetSignedManifest(&manifest);
  ASSERT_TRUE(Install(&set, &installer)) << installer.result().error().c_str();
  ASSERT_EQ(installer.items().size(), 1u);
  EXPECT_FALSE(std::filesystem::is_symlink(Installed("file.txt")));
  EXPECT_EQ(testutil::ReadFile(Installed("file.txt")), data);
  // The target still holds the publisher's bytes: the installer replaced the link rather than
  // writing through it.
  EXPECT_EQ(testutil::ReadFile(target), data);
}
#endif

TEST_F(FileInstallerTest, TheKeptLineGivesTheSizeOfTheFileOnDisk) {
  const SDateTime when = RecentDate();
  // 24 bytes dated an hour after the entry count as newer. The file is kept although the archive's
  // entry holds 3000 bytes.
  Place("file.txt", std::string(24, 'p'), when + 3600);
  SFileSet set;
  BuildProduct(Archive(), "App", {{"file.txt", std::string(3000, 'd'), when}}, &set);
  const std::string log = m_dir.Join("run.log");
  // The kept line is written during `Accept`, so the log only needs to be open around the walk.
  ASSERT_TRUE(OpenRunLog(SString(log.c_str())));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  set.Accept(&installer);
  CloseRunLog();
  ASSERT_TRUE(installer.items().empty());
  const std::string text = testutil::ReadFile(log);
  SFileSpec kept(m_location.c_str());
  // The expected path is built through `SFileSpec` from the install folder, so its form matches
  // the path the installer logs.
  ASSERT_TRUE(kept.Child("App") && kept.Child("file.txt"));
  const std::string path = kept.GetPath().c_str();
  // The size logged is 24, the file on disk, not the entry's 3000.
  EXPECT_NE(text.find("kept " + path + " (up to date, 24 bytes)"),
            std::string::npos)
      << text;
}

// The entry the up-to-date decisions are asked about, and a file on disk
// told by how it differs from that entry.
SPackFile DecisionEntry() {
  // The offsets in the cases below are relative to these dates. For example, a modification offset
  // of -3 gives 99997 against the entry's 100000.
  SPackFile entry;
  entry.mdate = 100000;
  entry.cdate = 90000;
  entry.datalen = 10;
  return entry;
}

// `size` is absolute; both offsets are in seconds from the entry's dates. `creationKnown` false
// stands for a system that keeps no creation time.
struct SFileBesideEntry {
  int64_t size;
  int mdateOffset;
  bool creationKnown;
  int cdateOffset;
};

SExistingFile ExistingFile(const SPackFile& entry, const SFileBesideEntry& file) {
  SExistingFile existing;
  existing.size = file.size;
  existing.modification = entry.mdate + file.mdateOffset;
  existing.creationKnown = file.creationKnown;
  // The creation offset is applied even when `creationKnown` is false; the "creation unknown"
  // cases pass 0.
  existing.creation = entry.cdate + file.cdateOffset;
  return existing;
}

TEST(UpToDateDecisionTest, CreationTimeSendsTheFileToTheChecksum) {
  const SPackFile entry = DecisionEntry();
  struct Case {
    const char* what;
    SFileBesideEntry file;  // size, modification offset, creation known, creation offset
    SUpToDate expected;
  };
  // The cases show a 2 s window each way. Creation off by 2 s keeps the file; off by 3 s sends it
  // to the checksum. Modification 3 s older installs, while newer keeps. A size mismatch installs
  // whatever the dates.
  const Case cases[] = {
      {"all match", {10, 0, true, 0}, SUpToDate::kKeep},
      {"creation 5 s later", {10, 0, true, 5}, SUpToDate::kVerifyContent},
      {"creation 5 s earlier", {10, 1, true, -5}, SUpToDate::kVerifyContent},
      {"creation 2 s later", {10, 0, true, 2}, SUpToDate::kKeep},
      {"creation 3 s later", {10, 0, true, 3}, SUpToDate::kVerifyContent},
      {"creation 2 s earlier", {10, 0, true, -2}, SUpToDate::kKeep},
      {"creation 3 s earlier", {10, 0, true, -3}, SUpToDate::kVerifyContent},
      {"creation unknown", {10, 0, false, 0}, SUpToDate::kKeep},
      {"other size", {11, 0, true, 0}, SUpToDate::kInstall},
      {"3 s older", {10, -3, true, 0}, SUpToDate::kInstall},
      {"2 s newer", {10, 2, true, 0}, SUpToDate::kKeep},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareWithEntry(ExistingFile(entry, c.file), entry), c.expected) << c.what;
  }
}

// An uninstall deletes a file only while it still is the installed one.
// A file modified a whole window after the entry's time is the user's: it
// stays, as an install keeps it as newer.
TEST(UpToDateDecisionTest, SameAsEntryOnlyWithinTheWindowAndNotNewer) {
  const SPackFile entry = DecisionEntry();
  struct Case {
    const char* what;
    SFileBesideEntry file;  // size, modification offset, creation known, creation offset
    bool same;
  };
  // Unlike the install decision, a file 2 s newer is no longer the installed one. A creation time
  // 3 s off also makes it not the same, instead of asking for a checksum.
  const Case cases[] = {
      {"all match", {10, 0, true, 0}, true},
      {"creation unknown", {10, 0, false, 0}, true},
      {"1 s newer", {10, 1, true, 0}, true},
      {"2 s newer", {10, 2, true, 0}, false},
      {"2 s older", {10, -2, true, 0}, true},
      {"3 s older", {10, -3, true, 0}, false},
      {"other size", {11, 0, true, 0}, false},
      {"creation 2 s later", {10, 0, true, 2}, true},
      {"creation 3 s later", {10, 0, true, 3}, false},
      {"creation 2 s earlier", {10, 0, true, -2}, true},
      {"creation 3 s earlier", {10, 0, true, -3}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSameAsEntry(ExistingFile(entry, c.file), entry), c.same) << c.what;
  }
}

TEST(UpToDateDecisionTest, SignedContentNeedsTheSignedLengthAndHash) {
  testutil::ScratchDir dir;
  // Longer than one read, so that the hash runs over several chunks.
  const std::string data = RandomText(200000, 7);
  SSignedFile signedFile;
  ASSERT_TRUE(Sha256(data.data(), data.size(), signedFile.dataHash));
  signedFile.dataLength = data.size();
  std::string flipped = data;
  // One bit is flipped deep in the file with the length unchanged, so only a hash over all the
  // data can tell it apart.
  flipped[150000] ^= 1;
  EXPECT_TRUE(SignedContentMatches(dir.WriteFile("same", data).c_str(), signedFile));
  EXPECT_FALSE(SignedContentMatches(dir.WriteFile("flipped", flipped).c_str(), signedFile));
  // One byte short and one byte long: the signed length must match as well as the hash.
  EXPECT_FALSE(SignedContentMatches(dir.WriteFile("short", data.substr(1)).c_str(), signedFile));
  EXPECT_FALSE(SignedContentMatches(dir.WriteFile("long", data + "x").c_str(), signedFile));
  // A file that does not exist is reported as not matching rather than as an error.
  EXPECT_FALSE(SignedContentMatches(dir.Join("missing").c_str(), signedFile));
}

TEST(UpToDateDecisionTest, ContentChecksumTellsEqualFromDifferentBytes) {
  testutil::ScratchDir dir;
  const std::string data = "the installed bytes";
  SPackFile entry;
  entry.datalen = static_cast<int32_t>(data.size());
  // The checksum is computed the way archive records carry it, starting from `kArchiveAdlerStart`
  // over the data bytes.
  entry.datachk = ArchiveAdler32(kArchiveAdlerStart, data.data(), data.size());
  EXPECT_TRUE(ContentMatches(dir.WriteFile("same", data).c_str(), entry));
  // Same length, other bytes, so only the checksum can tell them apart.
  EXPECT_FALSE(ContentMatches(dir.WriteFile("other", std::string(data.size(), 'q')).c_str(), entry));
  EXPECT_FALSE(ContentMatches(dir.Join("missing").c_str(), entry));
}

TEST_F(FileInstallerTest, ExistConditionsSkipOrInstall) {
  const SDateTime when = RecentDate();
  struct Case {
    const char* what;
    uint32_t exist;
    bool present;
    bool installed;
  };
  const Case cases[] = {
      {"must, missing: skipped", kExistMust, false, false},
      {"must, present and old: replaced", kExistMust, true, true},
      {"must_not, present: skipped", kExistMustNot, true, false},
      {"must_not, missing: installed", kExistMustNot, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::ScratchDir dir;
    // The installer's folder is "location"; "App" is made beforehand so the present file has a
    // place.
    const std::string location = dir.MakeDir("location/App");
    if (c.present) {
      const std::string path = dir.WriteFile("location/App/f.txt", "old");
      // Dated well before the entry, so without an exist condition the present file would be
      // replaced as older.
      ASSERT_TRUE(SFileSpec(path.c_str()).SetModificationDate(when - 1000));
    }
    ProductFile file{"f.txt", "new", when};
    file.exist = c.exist;
    SFileSet set;
    BuildProduct(dir.Join("demo.pka"), "App", {file}, &set);
    SFileInstaller installer(SFileSpec(dir.Join("location").c_str()));
    // `Accept` returns true even when the exist condition skips the file: a skip is not a failure.
    EXPECT_TRUE(set.Accept(&installer));
    EXPECT_EQ(installer.items().size(), c.installed ? 1u : 0u);
  }
}

TEST_F(FileInstallerTest, DestinationsMapToTheirFolders) {
  const SDateTime when = RecentDate();
  SFileSpec system, sandbox, support;
  ASSERT_TRUE(system.GetSpecialFolder(SFileSpec::kSystemFolder));
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  ASSERT_TRUE(support.GetSpecialFolder(SFileSpec::kApplicationSupportFolder));
  struct Case {
    const char* what;
    uint8_t destination;
    std::string expectedFolder;  // empty: not placed
    bool systemFlag;
  };
  const std::vector<Case> cases = {
      {"not set: the enclosing folder", kDestNotSet, m_dir.Join("location/App") + kPathSeparator, false},
      {"application folder", kDestApplication, m_dir.Join("location/App") + kPathSeparator, false},
      {"system", kDestSystem, system.GetPath().c_str(), true},
      {"shared library", kDestSharedLibrary, system.GetPath().c_str(), true},
      {"user preferences", kDestUserPreferences, system.GetPath().c_str(), false},
      {"sandbox", kDestSandbox, sandbox.GetPath().c_str(), false},
      {"application support", kDestApplicationSupport, support.GetPath().c_str(), false},
      {"none", kDestNone, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProductFile file{"placed.dll", "x", when};
    file.destination = c.destination;
    SFileSet set;
    BuildProduct(Archive(), "App", {file}, &set);
    SFileInstaller installer(SFileSpec(m_location.c_str()));
    ASSERT_TRUE(set.Accept(&installer)) << installer.result().error().c_str();
    // Only the system and shared-library destinations raise the system flag; user preferences map
    // to the system folder without it.
    EXPECT_EQ(installer.SystemFlag(), c.systemFlag);
    if (c.expectedFolder.empty()) {
      EXPECT_TRUE(installer.items().empty());
    } else {
      ASSERT_EQ(installer.items().size(), 1u);
      EXPECT_EQ(std::string(installer.items()[0].destination.GetPath().c_str()),
                c.expectedFolder + "placed.dll");
    }
    // `Accept` may create folders (see MessagesNameTheEntry), so each case rolls back before the
    // next reuses `m_location`.
    installer.RollBack();
  }
}

TEST_F(FileInstallerTest, LockedBecomesReadOnlyAndHiddenAloneStaysWritable) {
  const SDateTime when = RecentDate();
  ProductFile locked{"locked.txt", "l", when};
  locked.locked = 1;
  ProductFile hidden{"hidden.txt", "h", when};
  hidden.hidden = 1;
  ProductFile plain{"plain.txt", "p", when};
  SFileSet set;
  BuildProduct(Archive(), "App", {locked, hidden, plain}, &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(&set, &installer)) << installer.result().error().c_str();
  // Only the locked attribute makes a file read-only; the hidden attribute alone leaves it
  // writable.
  EXPECT_TRUE(SFileSpec(Installed("locked.txt").c_str()).IsLocked());
  EXPECT_FALSE(SFileSpec(Installed("hidden.txt").c_str()).IsLocked());
  EXPECT_FALSE(SFileSpec(Installed("plain.txt").c_str()).IsLocked());
}

TEST_F(FileInstallerTest, ReplacingAndRollingBackRestoresOldFilesExactly) {
  const SDateTime when = RecentDate();
  Place("readme.txt", "old readme", when - 5000);
  Place("bin/tool.exe", "old tool", when - 5000);
  const install_test::Tree before = Snapshot(m_location);
  SFileSet set;
  BuildProduct(Archive(), "App",
               {{"readme.txt", "new readme", when},
                {"bin/tool.exe", "new tool", when},
                {"docs/new.txt", "brand new", when}},
               &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  set.Accept(&installer);
  ASSERT_TRUE(installer.OpenArchive(Archive().c_str()));
  ASSERT_TRUE(installer.UnpackAll(nullptr));
  // Both passes have succeeded and the new contents are in place before the roll-back is tried.
  ASSERT_TRUE(installer.CommitAll(nullptr));
  EXPECT_EQ(testutil::ReadFile(Installed("readme.txt")), "new readme");
  // A later installer of the same pass failed: everything goes back.
  installer.RollBack();
  // An empty diff means the tree matches the snapshot taken before the install, replaced files
  // included.
  EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
}

TEST_F(FileInstallerTest, RollBackRemovesTheFoldersItCreatedWithTheirFiles) {
  SFileSet set;
  BuildProduct(Archive(), "App", {{"a/b/c.txt", "c", RecentDate()}}, &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(&set, &installer));
  ASSERT_TRUE(testutil::FileExists(Installed("a/b/c.txt")));
  // `Install` has already called `FinishAll`, and the roll-back still removes the file and the
  // folders a, b and App.
  installer.RollBack();
  EXPECT_TRUE(Snapshot(m_location).empty());
}

TEST_F(FileInstallerTest, ACancelDuringUnpackingLeavesEverythingAsItWas) {
  const SDateTime when = RecentDate();
  Place("readme.txt", "old readme", when - 5000);
  const install_test::Tree before = Snapshot(m_location);
  SFileSet set;
  BuildProduct(Archive(), "App",
               {{"readme.txt", "new readme", when},
                {"big/one.bin", RandomText(200000, 2), when},
                {"big/two.bin", RandomText(200000, 3), when}},
               &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  RecordingProgress progress;
  progress.cancelAfter = 100000;  // inside the first big file
  // The limit is reached partway through the first large file, so the cancel lands during
  // unpacking.
  EXPECT_FALSE(Install(&set, &installer, &progress));
  EXPECT_TRUE(installer.result().cancelled());
  // A cancel is reported through `cancelled()`, with no error text.
  EXPECT_TRUE(installer.result().error().IsEmpty());
  EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
}

TEST_F(FileInstallerTest, TheInstallersOwnProgramIsInstalledAlone) {
  const SDateTime when = RecentDate();
  Place("Updater", "old updater", when - 5000);
  SFileSet set;
  BuildProduct(Archive(), "App",
               {{"Updater", "new updater", when}, {"a.txt", "a", when}, {"z.txt", "z", when}},
               &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  // The second spec is left empty. The installer's own program is the Updater file inside the
  // product.
  installer.SetOwnProgramFiles(SFileSpec(m_dir.Join("location/App/Updater").c_str()), SFileSpec());
  EXPECT_FALSE(set.Accept(&installer));  // the walk ends after it
  EXPECT_TRUE(installer.result().ok());
  // `Accept` returned false, yet the result is ok: here false means the walk stopped after the own
  // program, not that it failed.
  EXPECT_TRUE(installer.SelfUpdateFlag());
  ASSERT_EQ(installer.items().size(), 1u);
  EXPECT_EQ(std::string(installer.items()[0].entry->name.c_str()), "Updater");
  // The total counts only that one entry's `cdatalen` plus `crsrclen`; a.txt and z.txt add
  // nothing.
  EXPECT_EQ(installer.TotalBytes(),
            installer.items()[0].entry->cdatalen + installer.items()[0].entry->crsrclen);
}

TEST_F(FileInstallerTest, PreviousInstallationRecordSkipsFilesItRecordsAsCurrent) {
  const SDateTime when = RecentDate();
  SFileSet set;
  BuildProduct(Archive(), "App", {{"kept.txt", "k", when}, {"new.txt", "n", when}}, &set);
  SFileSet record;
  auto root = std::make_unique<SPackFolder>();
  root->name = "App";
  auto recorded = std::make_unique<SPackFile>();
  // Nothing is on disk, so kept.txt is skipped because the record names it, not because a file was
  // found.
  recorded->name = "KEPT.TXT";  // names compare without regard to case
  recorded->mdate = when;
  root->AddChild(std::move(recorded));
  record.SetRoot(std::move(root));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  installer.SetPreviousInstallation(&record);
  ASSERT_TRUE(set.Accept(&installer));
  ASSERT_EQ(installer.items().size(), 1u);
  EXPECT_EQ(std::string(installer.items()[0].entry->name.c_str()), "new.txt");
}

TEST_F(FileInstallerTest, MissingOnlyInstallsOnlyWhatIsNotThere) {
  const SDateTime when = RecentDate();
  // Much older than the entry, so a normal walk would replace it; with missing-only it stays.
  Place("old.txt", "very old", when - 100000);
  SFileSet set;
  BuildProduct(Archive(), "App", {{"old.txt", "new", when}, {"gone.txt", "g", when}}, &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  installer.SetMissingOnly(true);
  ASSERT_TRUE(set.Accept(&installer));
  ASSERT_EQ(installer.items().size(), 1u);
  EXPECT_EQ(std::string(installer.items()[0].entry->name.c_str()), "gone.txt");
}

TEST_F(FileInstallerTest, LaunchFileIsTheFirstPlacedFileMarkedSo) {
  const SDateTime when = RecentDate();
  // Both files are marked for launch; the one placed first, a/run.exe, is reported.
  ProductFile first{"a/run.exe", "r", when};
  first.launch = 1;
  ProductFile second{"b/other.exe", "o", when};
  second.launch = 1;
  SFileSet set;
  BuildProduct(Archive(), "App", {first, second}, &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(set.Accept(&installer));
  SFileSpec launch;
  ASSERT_TRUE(installer.GetLaunchFile(&launch));
  EXPECT_EQ(std::string(launch.GetName().c_str()), "run.exe");
  // `Accept` may have created folders, which the roll-back removes.
  installer.RollBack();
}

TEST_F(FileInstallerTest, MessagesNameTheEntry) {
  const SDateTime when = RecentDate();
  // A file where the folder "bin" should be.
  m_dir.WriteFile("location/App/bin", "in the way");
  SFileSet set;
  BuildProduct(Archive(), "App", {{"bin/tool.exe", "t", when}}, &set);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  EXPECT_FALSE(set.Accept(&installer));
  // The message quotes the entry's name, not its full path.
  EXPECT_EQ(std::string(installer.result().error().c_str()), "Failed to create folder \"bin\".");

  SFileInstaller nowhere(SFileSpec(m_dir.Join("no/such/folder").c_str()));
  // A destination that does not exist fails already in the constructor, before any walk.
  EXPECT_FALSE(nowhere.result().ok());
  EXPECT_EQ(std::string(nowhere.result().error().c_str()), "The destination folder is invalid.");
}

TEST_F(FileInstallerTest, ADamagedRecordFailsWithTheUnpackMessageAndLeavesNothing) {
  const SDateTime when = RecentDate();
  SFileSet set;
  BuildProduct(Archive(), "App", {{"good.txt", "good", when}, {"bad.txt", std::string(4000, 'b'), when}},
               &set);
  // Damage a byte inside bad.txt's record.
  const SPackFile* bad = static_cast<const SPackFile*>(set.FindByPath({"App", "bad.txt"}));
  ASSERT_NE(bad, nullptr);
  std::string archive = testutil::ReadFile(Archive());
  // Flips one bit inside bad.txt's stored record, leaving good.txt's record intact.
  archive[static_cast<size_t>(bad->datapos + 12)] ^= 0x40;
  m_dir.WriteFile("demo.pka", archive);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  EXPECT_FALSE(Install(&set, &installer));
  EXPECT_EQ(std::string(installer.result().error().c_str()),
            "Failed to unpack the file \"bad.txt\".");
  // Even good.txt and the App folder are gone: a failed unpack leaves nothing placed.
  EXPECT_TRUE(Snapshot(m_location).empty());
}

}  // namespace
