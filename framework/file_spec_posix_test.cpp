// The POSIX stand-ins of SFileSpec: special folders under the hermetic HOME,
// links, write bits as the read-only attribute.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/file_spec.h"
#include "tests/test_util.h"

namespace {

TEST(FileSpecPosixTest, SpecialFoldersUnderHome) {
  const std::string home = testutil::HermeticHome();
  ASSERT_FALSE(home.empty());
  const char* tmp = getenv("TMPDIR");
  ASSERT_NE(tmp, nullptr);
  const struct {
    int kind;
    std::string path;
  } cases[] = {
      {SFileSpec::kSystemFolder, home + "/.local/lib/"},
      {SFileSpec::kWindowsFolder, home + "/.config/"},
      {SFileSpec::kTemporaryFolder, std::string(tmp) + "/"},
      {SFileSpec::kApplicationSupportFolder, home + "/.local/share/"},
      {SFileSpec::kSandboxFolder, home + "/.local/share/Varnholt/Internet/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SFileSpec spec;
    ASSERT_TRUE(spec.GetSpecialFolder(c.kind));
    EXPECT_EQ(std::string(spec.GetPath()), c.path);
    struct stat st;
    EXPECT_EQ(stat(c.path.c_str(), &st), 0);
  }
}

TEST(FileSpecPosixTest, XdgDataHomeMovesTheSandbox) {
  testutil::ScratchDir dir;
  const std::string data = dir.Join("data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  SFileSpec spec;
  const bool found = spec.GetSpecialFolder(SFileSpec::kSandboxFolder);
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(spec.GetPath()), data + "/Varnholt/Internet/");
}

TEST(FileSpecPosixTest, DeletingALinkLeavesItsTarget) {
  testutil::ScratchDir dir;
  dir.WriteFile("target/keep.txt", "keep");
  ASSERT_EQ(symlink(dir.Join("target").c_str(), dir.Join("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("gone").c_str(), dir.Join("dangling").c_str()), 0);

  SFileSpec link(dir.Join("link").c_str());
  ASSERT_TRUE(link.IsFolder());
  EXPECT_TRUE(link.Delete(false));
  EXPECT_EQ(testutil::ReadFile(dir.Join("target/keep.txt")), "keep");
  struct stat st;
  EXPECT_NE(lstat(dir.Join("link").c_str(), &st), 0);

  SFileSpec dangling(dir.Join("dangling").c_str());
  ASSERT_TRUE(dangling.Exists());
  EXPECT_TRUE(dangling.Delete(false));
  EXPECT_NE(lstat(dir.Join("dangling").c_str(), &st), 0);
}

TEST(FileSpecPosixTest, LockClearsEveryWriteBit) {
  testutil::ScratchDir dir;
  const std::string path = dir.WriteFile("f", "x");
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  SFileSpec file(path.c_str());
  ASSERT_TRUE(file.Lock());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_TRUE(file.Unlock());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FileSpecPosixTest, TheRootHasNoParent) {
  SFileSpec root("/");
  ASSERT_TRUE(root.IsFolder());
  EXPECT_EQ(root.GetPath(), "/");
  EXPECT_EQ(root.DriveRoot(), "/");
  EXPECT_FALSE(root.ToParent());
}

}  // namespace
