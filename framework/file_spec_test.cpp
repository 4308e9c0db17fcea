/*
 * Tests SFileSpec, a reference to a file or folder by path, against a scratch folder that each
 * fixture test rebuilds with dir/, dir/sub/ and dir/file.txt. Paths in the tables are written with
 * '/', turned into the platform's separator by Native, and anchored under the scratch folder by
 * At, so results compare as full native paths. Failures the system cannot produce on demand (an
 * undeletable file, a failed move, a folder made concurrently) are injected through SFileFaults or
 * by swapping entries of the process-wide file_system::SystemCalls table. Most tests check both
 * the boolean answer and the state the spec is left in.
 */
#include "framework/file_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/file_faults_for_test.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "tests/test_util.h"

namespace {

// The separator as a one-character string, so table rows can build paths by concatenation.
const std::string kSep(1, kPathSeparator);

// "a/b" with the platform's separator.
std::string Native(std::string path) {
  // Works on its own copy of the path, so callers can pass literals; where the separator is
  // already '/', the loop changes nothing.
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}

// A scratch folder holding dir/, dir/sub/ and dir/file.txt.
class FileSpecTest : public testing::Test {
 protected:
  // Runs before each fixture test, so every test starts from the same items; the five bytes of
  // file.txt are what the size, copy and rename checks compare against.
  void SetUp() override {
    m_dir.MakeDir("dir/sub");
    m_dir.WriteFile("dir/file.txt", "12345");
  }
  // slash() ends with a separator: walking up from dir/ to the scratch folder yields exactly
  // slash(), and folder paths come back with a trailing separator.
  std::string At(const std::string& relative) const { return m_dir.slash() + Native(relative); }

  // Owned by the fixture, so each test gets its own scratch folder.
  testutil::ScratchDir m_dir;
};

// A row is valid when its parent folder exists, even if the item does not: "dir/missing.txt"
// resolves with kNotFound, while "nodir/missing.txt" fails with the same status. '..' components
// are folded before the path is compared, a folder gains a trailing separator, and a trailing
// separator after a file is dropped.
TEST_F(FileSpecTest, Resolution) {
  using file_system::FileStatus;
  // A name the system refuses to look up, which fails for a reason other
  // than a missing item: one longer than any name it takes (POSIX), one with
  // a wildcard (Windows).
  const std::string refused = kWindowsBuild ? std::string("a?b") : std::string(300, 'n');
  struct Case {
    std::string input;  // relative to the scratch folder; "" for the empty path
    bool valid;
    bool exists;
    bool isFolder;
    const char* path;  // expected, relative; "" when invalid
    const char* name;
    FileStatus status;
  } cases[] = {
      {"dir/sub/../file.txt", true, true, false, "dir/file.txt", "file.txt", FileStatus::kOk},
      {"dir/sub/../../dir/file.txt", true, true, false, "dir/file.txt", "file.txt",
       FileStatus::kOk},
      {"dir/missing.txt", true, false, false, "dir/missing.txt", "missing.txt",
       FileStatus::kNotFound},
      {"dir/sub/../missing.txt", true, false, false, "dir/missing.txt", "missing.txt",
       FileStatus::kNotFound},
      {"nodir/missing.txt", false, false, false, "", "", FileStatus::kNotFound},
      {"dir/" + refused + "/x.txt", false, false, false, "", "", FileStatus::kOtherError},
      {"dir", true, true, true, "dir/", "dir", FileStatus::kOk},
      {"dir/", true, true, true, "dir/", "dir", FileStatus::kOk},
      {"dir/sub/..", true, true, true, "dir/", "dir", FileStatus::kOk},
      {"dir/sub/../", true, true, true, "dir/", "dir", FileStatus::kOk},
      {"dir/file.txt/", true, true, false, "dir/file.txt", "file.txt", FileStatus::kOk},
      {"", false, false, false, "", "", FileStatus::kOk},
  };
  for (const Case& c : cases) {
    // The refused POSIX row is over 300 characters long; cutting the trace to 40 keeps failure
    // output readable.
    SCOPED_TRACE(c.input.size() > 40 ? c.input.substr(0, 40) + "..." : c.input);
    // The empty row passes an empty string rather than At(""), which would be the scratch folder
    // itself and would resolve.
    const std::string input = c.input.empty() ? std::string() : At(c.input);
    SFileSpec spec;
    // Seeded with a value no row expects, so a Resolve that left the status unwritten would fail
    // the check even on rows expecting kOk.
    FileStatus status = FileStatus::kInUse;  // overwritten in every case
    EXPECT_EQ(spec.Resolve(input.c_str(), &status), c.valid);
    EXPECT_EQ(spec.IsValid(), c.valid);
    EXPECT_EQ(spec.Exists(), c.exists);
    EXPECT_EQ(spec.IsFolder(), c.isFolder);
    EXPECT_EQ(status, c.status);
    if (c.valid) {
      EXPECT_EQ(std::string(spec.GetPath()), At(c.path));
      EXPECT_EQ(std::string(spec.GetName()), c.name);
    } else {
      EXPECT_TRUE(spec.GetPath().IsEmpty());
      EXPECT_TRUE(spec.GetName().IsEmpty());
    }
    // The same fixed value is expected for every existing item, file or folder, and 0 for missing
    // or invalid ones.
    EXPECT_EQ(spec.Access(), c.exists ? 31 : 0);
    // Without a place for the status the resolution is the same.
    SFileSpec plain;
    EXPECT_EQ(plain.Resolve(input.c_str()), c.valid);
    // For invalid rows both paths are empty, so this comparison holds for every row.
    EXPECT_EQ(std::string(plain.GetPath()), std::string(spec.GetPath()));
  }
}

// Walks up from a file to the scratch folder, down again by Child, and then up to the top of the
// volume. Child on a folder accepts a name that does not exist; Child on a missing item fails and
// leaves the spec as it was, while Child on an existing file clears the spec.
TEST_F(FileSpecTest, WalkingTheTree) {
  SFileSpec spec(At("dir/file.txt").c_str());
  ASSERT_TRUE(spec.ToParent());
  EXPECT_EQ(std::string(spec.GetPath()), At("dir/"));
  ASSERT_TRUE(spec.ToParent());
  EXPECT_EQ(std::string(spec.GetPath()), m_dir.slash());

  ASSERT_TRUE(spec.Child("dir"));
  EXPECT_TRUE(spec.IsFolder());
  EXPECT_TRUE(spec.Child(nullptr)) << "a null name leaves the folder";
  EXPECT_EQ(std::string(spec.GetPath()), At("dir/"));
  EXPECT_TRUE(spec.Child("new.txt")) << "a missing child inside is valid";
  EXPECT_FALSE(spec.Exists());
  EXPECT_FALSE(spec.Child("x")) << "a missing item has no children";
  EXPECT_EQ(std::string(spec.GetPath()), At("dir/new.txt")) << "and is left alone";

  SFileSpec file(At("dir/file.txt").c_str());
  EXPECT_FALSE(file.Child("x"));
  EXPECT_FALSE(file.IsValid()) << "a file is cleared";

  // At the top there is nothing to go up to.
  SFileSpec top(m_dir.slash().c_str());
  int steps = 0;
  while (top.ToParent()) ++steps;
  EXPECT_GT(steps, 0);
  EXPECT_FALSE(top.IsValid());
}

// The name counter is process-wide, so the test pins it to a known value first. Each call answers
// with the first counter value whose name is free in the folder, so asking twice without creating
// the file gives the same name.
TEST_F(FileSpecTest, MakeUniqueName) {
  SFileSpec folder(At("dir/sub").c_str());
  SString name;
  SFileSpec::SetUniqueNameCounterForTesting("00000000");
  ASSERT_TRUE(folder.MakeUniqueName(&name, ".tmp"));
  EXPECT_EQ(name, "00000000.tmp");
  ASSERT_TRUE(folder.MakeUniqueName(&name, ".tmp"));
  EXPECT_EQ(name, "00000000.tmp") << "the counter moves only past names that exist";
  m_dir.WriteFile("dir/sub/00000000.tmp", "");
  ASSERT_TRUE(folder.MakeUniqueName(&name, ".tmp"));
  EXPECT_EQ(name, "00000001.tmp");
  ASSERT_TRUE(folder.MakeUniqueName(&name, "tmp"));
  EXPECT_EQ(name, "00000001.tmp") << "a dot is put in front of the suffix";

  // The counter carries as an eight-digit decimal number.
  SFileSpec::SetUniqueNameCounterForTesting("00000199");
  m_dir.WriteFile("dir/sub/00000199.bak", "");
  // 00000199.bak exists, so the counter steps once: 199 + 1 carries into the hundreds and gives
  // 00000200.
  ASSERT_TRUE(folder.MakeUniqueName(&name, ".bak"));
  EXPECT_EQ(name, "00000200.bak");

  // Only an existing folder can hold new names: a file and a missing item both refuse.
  SFileSpec file(At("dir/file.txt").c_str());
  EXPECT_FALSE(file.MakeUniqueName(&name, ".tmp"));
  SFileSpec missing(At("dir/none").c_str());
  EXPECT_FALSE(missing.MakeUniqueName(&name, ".tmp"));
}

// Each refused name must leave the spec's path and the contents of both files unchanged, so a
// refusal never half-renames anything.
TEST_F(FileSpecTest, RenameRefusals) {
  m_dir.WriteFile("dir/other.txt", "other");
  const struct {
    std::string name;
    const char* why;
  } refused[] = {
      {"", "empty"},
      {std::string(256, 'a'), "longer than 255"},
      {"a" + kSep + "b", "separator"},
      {"a\tb", "tab"},
      {"a\nb", "line feed"},
      {"a\rb", "carriage return"},
      {"other.txt", "exists"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    SFileSpec spec(At("dir/file.txt").c_str());
    EXPECT_FALSE(spec.Rename(r.name.c_str()));
    EXPECT_EQ(std::string(spec.GetPath()), At("dir/file.txt"));
    EXPECT_EQ(testutil::ReadFile(At("dir/file.txt")), "12345");
    EXPECT_EQ(testutil::ReadFile(At("dir/other.txt")), "other");
  }
  // A spec whose parent folder is missing cannot be renamed at all.
  SFileSpec invalid(At("nodir/x").c_str());
  EXPECT_FALSE(invalid.Rename("y"));
}

// Renaming an existing file or folder moves it on disk and updates both the path and the name; the
// folder keeps its trailing separator.
TEST_F(FileSpecTest, RenameFileFolderAndMissingItem) {
  SFileSpec file(At("dir/file.txt").c_str());
  ASSERT_TRUE(file.Rename("renamed.txt"));
  EXPECT_EQ(std::string(file.GetPath()), At("dir/renamed.txt"));
  EXPECT_EQ(file.GetName(), "renamed.txt");
  EXPECT_EQ(testutil::ReadFile(At("dir/renamed.txt")), "12345");
  EXPECT_FALSE(testutil::FileExists(At("dir/file.txt")));

  SFileSpec folder(At("dir/sub").c_str());
  ASSERT_TRUE(folder.Rename("moved"));
  EXPECT_EQ(std::string(folder.GetPath()), At("dir/moved/"));
  EXPECT_EQ(folder.GetName(), "moved");
  EXPECT_TRUE(testutil::FileExists(At("dir/moved")));

  // A missing item only changes its texts; 255 characters is the longest
  // name.
  SFileSpec missing(At("dir/ghost.txt").c_str());
  ASSERT_TRUE(missing.Rename(SString(std::string(255, 'n').c_str())));
  EXPECT_EQ(missing.GetName().GetLength(), 255);
  ASSERT_TRUE(missing.Rename("phantom.txt"));
  EXPECT_EQ(std::string(missing.GetPath()), At("dir/phantom.txt"));
  // Renaming a missing item creates nothing on disk.
  EXPECT_FALSE(testutil::FileExists(At("dir/phantom.txt")));
}

// Fails to delete every file whose name contains "stuck", as a file held
// open by another program would on Windows.
bool DeleteUnlessStuck(const char* path) {
  // Matches anywhere in the path; here only dir/stuck.txt contains the word.
  if (std::string(path).find("stuck") != std::string::npos) return false;
  // The platform's own call, not the table's entry, which at this point is this very function and
  // would recurse.
  return file_system::DefaultSystemCalls().deleteFile(path);
}

// Swaps the table's deleteFile for the lifetime of the object, so the fault is undone even when an
// ASSERT ends the test early.
class ScopedDeleteFault {
 public:
  ScopedDeleteFault() { file_system::SystemCalls().deleteFile = DeleteUnlessStuck; }
  ~ScopedDeleteFault() {
    // Puts back the platform's entry.
    file_system::SystemCalls().deleteFile = file_system::DefaultSystemCalls().deleteFile;
  }
};

// With continueOnFailure true, the recursive delete still removes a.txt, file.txt and all of sub,
// and answers false because stuck.txt stays and the folder therefore cannot go. With false, the
// call stops at the failure. Once the fault is gone, Delete removes the rest and clears the spec's
// existence and kind, and deleting the now missing item again succeeds.
TEST_F(FileSpecTest, DeleteContinuesPastAnUndeletableFile) {
  m_dir.WriteFile("dir/a.txt", "a");
  m_dir.WriteFile("dir/stuck.txt", "s");
  m_dir.WriteFile("dir/sub/z.txt", "z");
  {
    ScopedDeleteFault fault;
    SFileSpec folder(At("dir").c_str());
    EXPECT_FALSE(folder.Delete(true));
    EXPECT_TRUE(folder.Exists()) << "the folder could not go";
  }
  EXPECT_TRUE(testutil::FileExists(At("dir/stuck.txt")));
  EXPECT_FALSE(testutil::FileExists(At("dir/a.txt")));
  EXPECT_FALSE(testutil::FileExists(At("dir/file.txt")));
  EXPECT_FALSE(testutil::FileExists(At("dir/sub")));

  // Without continueOnFailure the call stops at the failure.
  {
    ScopedDeleteFault fault;
    SFileSpec folder(At("dir").c_str());
    // Only stuck.txt is left in dir at this point, so this call meets the failure at once.
    EXPECT_FALSE(folder.Delete(false));
  }
  EXPECT_TRUE(testutil::FileExists(At("dir/stuck.txt")));

  SFileSpec folder(At("dir").c_str());
  EXPECT_TRUE(folder.Delete(false));
  EXPECT_FALSE(folder.Exists());
  EXPECT_FALSE(folder.IsFolder());
  EXPECT_FALSE(testutil::FileExists(At("dir")));
  EXPECT_TRUE(folder.Delete(false)) << "a missing item is already deleted";
  SFileSpec invalid(At("nodir/x").c_str());
  // An invalid spec fails even with continueOnFailure.
  EXPECT_FALSE(invalid.Delete(true));
}

// A process cannot remove its own current directory on Windows: deleting or
// renaming a folder that holds it first moves it to the volume root.
TEST_F(FileSpecTest, DeleteLeavesTheCurrentDirectory) {
  file_system::Calls& calls = file_system::SystemCalls();
  // Saved so the process's directory can be put back before any check can end the test.
  const SString before = calls.currentDirectory();
  ASSERT_TRUE(calls.changeDirectory(At("dir/sub").c_str()));
  SFileSpec folder(At("dir").c_str());
  // Taken before the delete, while dir still exists to be looked up.
  const SString root = folder.DriveRoot();
  const bool deleted = folder.Delete(false);
  const SString after = calls.currentDirectory();
  // Restored before the checks: the current directory is process-wide, and later tests would
  // otherwise run in whatever place the delete left it.
  calls.changeDirectory(before);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(testutil::FileExists(At("dir")));
  // Appending a separator lets the root match whether or not the current directory is reported
  // with a trailing separator; the length check then rules out any deeper folder.
  EXPECT_TRUE((after + SString(kSep.c_str())).StartsWith(root, false)) << after.c_str();
  EXPECT_LE(after.GetLength(), root.GetLength());
}

// CreateEmptyFile never replaces and fails where a folder stands; CreateFolder succeeds on an
// existing folder but fails on a file; both fail when the parent is missing.
TEST_F(FileSpecTest, CreateFileAndFolder) {
  SFileSpec file(At("dir/new.txt").c_str());
  ASSERT_TRUE(file.CreateEmptyFile());
  EXPECT_TRUE(file.Exists());
  EXPECT_FALSE(file.CreateEmptyFile()) << "never replaces";
  EXPECT_FALSE(file.CreateFolder()) << "an existing file";

  SFileSpec folder(At("dir/newdir").c_str());
  ASSERT_TRUE(folder.CreateFolder());
  EXPECT_TRUE(folder.IsFolder());
  // After CreateFolder the spec is a folder path with a trailing separator.
  EXPECT_EQ(std::string(folder.GetPath()), At("dir/newdir/"));
  EXPECT_TRUE(folder.CreateFolder()) << "an existing folder";
  EXPECT_FALSE(folder.CreateEmptyFile());

  SFileSpec nowhere(At("nodir/x").c_str());
  EXPECT_FALSE(nowhere.CreateFolder());
  EXPECT_FALSE(nowhere.CreateEmptyFile());
}

TEST_F(FileSpecTest, AttributesAndDates) {
  SFileSpec file(At("dir/file.txt").c_str());
  // 5 is the byte count of "12345" written by SetUp.
  EXPECT_EQ(file.GetSize(), 5);
  EXPECT_FALSE(file.IsLocked());
  ASSERT_TRUE(file.Lock());
  EXPECT_TRUE(file.IsLocked());
  ASSERT_TRUE(file.Unlock());
  EXPECT_FALSE(file.IsLocked());
  EXPECT_TRUE(file.SetHidden(true));
  EXPECT_EQ(file.IsHidden(), kWindowsBuild) << "hidden is kept on Windows only";
  EXPECT_TRUE(file.SetHidden(false));
  EXPECT_FALSE(file.IsHidden());

  const SDateTime modified = 3155760000u + 3600u;  // 2004-01-01 01:00:00 local
  const SDateTime created = 3155760000u;
  ASSERT_TRUE(file.SetModificationDate(modified));
  EXPECT_EQ(file.GetModificationDate(), modified);
  ASSERT_TRUE(file.SetDates(created, modified + 60));
  EXPECT_EQ(file.GetModificationDate(), modified + 60);
  // Where creation dates are kept, the value set here is not read back in this test.
  if (!SFileSpec::HasCreationDates()) {
    EXPECT_EQ(file.GetCreationDate(), 0u) << "POSIX keeps no creation date";
  }

  // Attribute setters refuse folders; dates are set on folders too (an
  // extracted or installed folder keeps the date it was packed with).
  SFileSpec folder(At("dir/sub").c_str());
  EXPECT_FALSE(folder.Lock());
  EXPECT_FALSE(folder.SetHidden(true));
  // -1 marks a size that does not apply to a folder.
  EXPECT_EQ(folder.GetSize(), -1);
  ASSERT_TRUE(folder.SetModificationDate(modified));
  EXPECT_EQ(folder.GetModificationDate(), modified);
  ASSERT_TRUE(folder.SetDates(created, modified + 120));
  EXPECT_EQ(folder.GetModificationDate(), modified + 120);
  SFileSpec missing(At("dir/none").c_str());
  // A missing item refuses new dates and reads 0 as its modification date.
  EXPECT_FALSE(missing.SetDates(created, modified));
  EXPECT_EQ(missing.GetModificationDate(), 0u);
}

// A copy carries the modification date and the lock along with the bytes; the destination name
// defaults to the source's name.
TEST_F(FileSpecTest, CopyTo) {
  SFileSpec file(At("dir/file.txt").c_str());
  ASSERT_TRUE(file.SetModificationDate(3155760000u));
  ASSERT_TRUE(file.Lock());
  SFileSpec target(At("dir/sub").c_str());
  ASSERT_TRUE(file.CopyTo(target));
  SFileSpec copy(At("dir/sub/file.txt").c_str());
  EXPECT_EQ(testutil::ReadFile(At("dir/sub/file.txt")), "12345");
  EXPECT_EQ(copy.GetModificationDate(), 3155760000u);
  EXPECT_TRUE(copy.IsLocked());

  // The destination must not exist: it is left as it was.
  m_dir.WriteFile("dir/sub/taken.txt", "mine");
  // The second argument names the copy in the target folder.
  EXPECT_FALSE(file.CopyTo(target, "taken.txt"));
  EXPECT_EQ(testutil::ReadFile(At("dir/sub/taken.txt")), "mine");

  // A folder is copied with its contents, but never into itself.
  SFileSpec dir(At("dir").c_str());
  SFileSpec top(m_dir.slash().c_str());
  ASSERT_TRUE(dir.CopyTo(top, "dir2"));
  EXPECT_EQ(testutil::ReadFile(At("dir2/file.txt")), "12345");
  EXPECT_EQ(testutil::ReadFile(At("dir2/sub/taken.txt")), "mine");
  // target is dir/sub, which lies inside dir, so this would copy a folder into itself; nothing is
  // created.
  EXPECT_FALSE(dir.CopyTo(target, "loop"));
  EXPECT_FALSE(testutil::FileExists(At("dir/sub/loop")));
}

// A plain move comes first; then moveItem is made to fail, and MoveTo must still succeed by
// copying sub with its contents and deleting the original.
TEST_F(FileSpecTest, MoveToFallsBackToCopyAndDelete) {
  m_dir.MakeDir("elsewhere");
  SFileSpec elsewhere(At("elsewhere").c_str());
  {
    SFileSpec file(At("dir/file.txt").c_str());
    ASSERT_TRUE(file.MoveTo(elsewhere));
    EXPECT_EQ(std::string(file.GetPath()), At("elsewhere/file.txt"));
    EXPECT_FALSE(testutil::FileExists(At("dir/file.txt")));
  }
  m_dir.WriteFile("dir/sub/deep.txt", "deep");
  SFileSpec sub(At("dir/sub").c_str());
  {
    // Every move fails, as between two volumes.
    SFileFaults faults;
    faults.FailNth(SFileFaults::kMoveItem, 1, true);
    ASSERT_TRUE(sub.MoveTo(elsewhere));
    // A single recorded failure means MoveTo did not retry the move before copying.
    EXPECT_EQ(faults.Failures(SFileFaults::kMoveItem), 1);
  }
  EXPECT_EQ(std::string(sub.GetPath()), At("elsewhere/sub/"));
  EXPECT_EQ(testutil::ReadFile(At("elsewhere/sub/deep.txt")), "deep");
  EXPECT_FALSE(testutil::FileExists(At("dir/sub")));

  // Nothing is replaced, and a folder cannot move into itself.
  m_dir.WriteFile("dir/file.txt", "again");
  SFileSpec file(At("dir/file.txt").c_str());
  // elsewhere/file.txt exists from the first move, so this move is refused and the earlier file
  // keeps its content.
  EXPECT_FALSE(file.MoveTo(elsewhere));
  EXPECT_EQ(testutil::ReadFile(At("elsewhere/file.txt")), "12345");
  SFileSpec dir(At("dir").c_str());
  SFileSpec inner(At("dir").c_str());
  // Both specs name dir, so the destination is the folder itself.
  EXPECT_FALSE(dir.MoveTo(inner));
}

// Equals compares resolved paths, so a '..' form matches the direct one. IsInside counts a folder
// as inside itself, needs the item to exist, and compares whole components, so dirx is not inside
// dir.
TEST_F(FileSpecTest, EqualsAndIsInside) {
  SFileSpec dir(At("dir").c_str());
  SFileSpec file(At("dir/file.txt").c_str());
  SFileSpec viaParent(At("dir/sub/../file.txt").c_str());
  SFileSpec missing(At("dir/none").c_str());
  SFileSpec invalidA(At("nodir/a").c_str());
  SFileSpec invalidB(At("nodir/b").c_str());
  SFileSpec sibling(At("dirx").c_str());
  m_dir.MakeDir("dirx");
  // sibling was resolved before dirx existed; Refresh updates its existence, which IsInside needs.
  sibling.Refresh();

  EXPECT_TRUE(file.Equals(viaParent));
  EXPECT_FALSE(file.Equals(dir));
  EXPECT_TRUE(invalidA.Equals(invalidB)) << "all invalid references are equal";
  EXPECT_FALSE(invalidA.Equals(missing));

  EXPECT_TRUE(file.IsInside(dir));
  EXPECT_TRUE(dir.IsInside(dir));
  EXPECT_FALSE(dir.IsInside(file));
  EXPECT_FALSE(missing.IsInside(dir)) << "only existing items";
  EXPECT_FALSE(sibling.IsInside(dir)) << "a longer name is no child";

  SFileSpec upper((m_dir.slash() + "DIR" + kSep + "file.txt").c_str());
  SFileSpec lower((m_dir.slash() + "dir" + kSep + "file.txt").c_str());
  // The expected answer follows the system's own rule for case in paths.
  if (file_system::PathsIgnoreCase()) {
    EXPECT_TRUE(upper.Equals(lower)) << "Windows paths ignore case";
  } else {
    EXPECT_FALSE(upper.Equals(lower)) << "POSIX paths keep case";
  }
}

TEST_F(FileSpecTest, VolumeQueries) {
  SFileSpec file(At("dir/file.txt").c_str());
  const SString root = file.DriveRoot();
  ASSERT_FALSE(root.IsEmpty());
  EXPECT_EQ(root[root.GetLength() - 1], kPathSeparator);
  EXPECT_TRUE(file.GetPath().StartsWith(root, false));
  EXPECT_TRUE(file.DriveFlags() & SFileSpec::kDriveReadable);
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  uint32_t unit = 0;
  ASSERT_TRUE(file.GetFreeSpace(&freeBytes, &totalBytes, &unit));
  EXPECT_GT(totalBytes, 0u);
  EXPECT_LE(freeBytes, totalBytes);
  EXPECT_GE(unit, 1u);

  SFileSpec invalid;
  EXPECT_TRUE(invalid.DriveRoot().IsEmpty());
  EXPECT_EQ(invalid.DriveFlags(), SFileSpec::kDriveUndetermined);
  // Seeded non-zero to show that a failed call still writes its outputs: free space becomes 0 and
  // unit becomes 1.
  freeBytes = 5;
  EXPECT_FALSE(invalid.GetFreeSpace(&freeBytes, &totalBytes, &unit));
  EXPECT_EQ(freeBytes, 0u);
  EXPECT_EQ(unit, 1u);
}

TEST(FileSpecSpecialTest, SpecialFoldersExist) {
  // Every kind from kSystemFolder to kHandOffFolder must resolve to an existing folder.
  for (int kind = SFileSpec::kSystemFolder; kind <= SFileSpec::kHandOffFolder; ++kind) {
    SCOPED_TRACE(kind);
    SFileSpec spec;
    ASSERT_TRUE(spec.GetSpecialFolder(kind));
    EXPECT_TRUE(spec.Exists());
    EXPECT_TRUE(spec.IsFolder());
  }
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  EXPECT_TRUE(sandbox.GetPath().EndsWith((kSep + "Varnholt" + kSep + "Internet" + kSep).c_str()));

  SFileSpec other(testutil::ScratchDir().path().c_str());
  // Kind 6 is not a handled kind: the call fails and leaves the spec invalid, even though it held
  // a valid folder before.
  EXPECT_FALSE(other.GetSpecialFolder(6));
  EXPECT_FALSE(other.IsValid());
}


// Paths are joined and compared without their final separators. Every
// separator at the end goes, '/' too where the system takes it, while a
// path of one character stays whole.
TEST_F(FileSpecTest, WithoutFinalSeparatorDropsEverySeparatorAtTheEnd) {
  struct Case {
    const char* path;
    const char* expected;
    bool windowsOnly;
  };
  // Rows marked windowsOnly use backslashes or a drive letter, which only Windows reads as
  // separators or a root; elsewhere they are skipped. "//" loses separators until one character is
  // left, giving "/"; "C:\\" gives "C:", while "\\" alone stays whole.
  const Case cases[] = {
      {"", "", false},
      {"/", "/", false},
      {"//", "/", false},
      {"/App", "/App", false},
      {"/App/", "/App", false},
      {"/App//", "/App", false},
      {"/App/bin/", "/App/bin", false},
      {"C:\\App\\", "C:\\App", true},
      {"C:\\App/", "C:\\App", true},
      {"C:\\App\\/\\", "C:\\App", true},
      {"C:\\", "C:", true},
      {"\\", "\\", true},
  };
  for (const Case& c : cases) {
    if (c.windowsOnly && !kWindowsBuild) continue;
    EXPECT_EQ(std::string(WithoutFinalSeparator(c.path).c_str()), c.expected) << c.path;
  }
}

// The create call of the table the test found, and a stand-in for it that
// makes the folder but answers as if another process had made it first.
bool (*g_realCreateFolder)(const char*) = nullptr;
bool CreateFolderRacedByAnother(const char* path) {
  // The result is ignored: the folder really is made, yet the caller sees a failure and must then
  // find the folder already there.
  g_realCreateFolder(path);
  return false;
}

// Missing folders are made outermost first and noted; a folder another
// process makes at the same moment is there as asked, and not noted as
// made here (nothing would remove it later); below a file nothing is made.
TEST_F(FileSpecTest, MakeMissingFoldersMakesAndNotesOnlyWhatItMade) {
  struct Case {
    const char* what;
    std::string path;
    bool raced;
    bool made;
    std::vector<std::string> noted;
  };
  // Noted paths keep the form of the input: "dir/a/b/c" notes "dir/a/" and "dir/a/b/" with
  // separators, then "dir/a/b/c" as written. "below a file" fails because file.txt is not a
  // folder, and nothing is noted.
  const Case cases[] = {
      {"existing", At("dir/sub"), false, true, {}},
      {"one missing", At("dir/new/"), false, true, {At("dir/new/")}},
      {"three missing", At("dir/a/b/c"), false, true,
       {At("dir/a/"), At("dir/a/b/"), At("dir/a/b/c")}},
      {"made by another meanwhile", At("dir/x/y"), true, true, {}},
      {"below a file", At("dir/file.txt/below/"), false, false, {}},
  };
  for (const Case& c : cases) {
    file_system::Calls& calls = file_system::SystemCalls();
    // Read on every row and put back right after the call, before any check, so a failing row
    // never leaves the swapped entry in the table.
    g_realCreateFolder = calls.createFolder;
    if (c.raced) calls.createFolder = CreateFolderRacedByAnother;
    std::vector<SString> made;
    const bool answered = MakeMissingFolders(c.path.c_str(), &made);
    calls.createFolder = g_realCreateFolder;
    EXPECT_EQ(answered, c.made) << c.what;
    std::vector<std::string> noted;
    for (const SString& path : made) noted.push_back(path.c_str());
    EXPECT_EQ(noted, c.noted) << c.what;
    if (c.made) {
      EXPECT_TRUE(SFileSpec(c.path.c_str()).IsFolder()) << c.what;
    }
  }
}

}  // namespace
