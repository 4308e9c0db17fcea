// The registry stand-in is a text file under the configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/system_registry.h"
#include "tests/test_util.h"

namespace {

// Writes one value and checks the exact text layout: the section header is the root abbreviation
// plus the key path, followed by name=value on its own line. Deleting the parent key then removes
// the subkey's section too, so no trace of the test key stays in the file.
TEST(SystemRegistryPosixTest, StoreIsATextFileOfKeyPathSections) {
  const std::string file = testutil::HermeticHome() + "/.config/orva/registry.ini";
  ASSERT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine,
                                           "Software\\OrvaTests\\Posix", "Value", "text"));
  const std::string content = testutil::ReadFile(file);
  EXPECT_NE(content.find("[HKLM\\Software\\OrvaTests\\Posix]\nValue=text\n"), std::string::npos)
      << content;
  EXPECT_TRUE(SSystemRegistry::DeleteKey(SRegistryRoot::kLocalMachine, "Software\\OrvaTests"));
  EXPECT_EQ(testutil::ReadFile(file).find("OrvaTests"), std::string::npos);
}

// When the store holds no such values, each path setting comes from its fallback folder, and a
// name with no fallback fails.
TEST(SystemRegistryPosixTest, PathSettingsFallBackToTheStandIns) {
  const std::string home = testutil::HermeticHome();
  SString value;
  ASSERT_TRUE(SSystemRegistry::ReadWindowsSetting("ProgramFilesDir", &value));
  EXPECT_EQ(std::string(value), home + "/.local/opt");
  ASSERT_TRUE(SSystemRegistry::ReadWindowsSetting("CommonFilesDir", &value));
  EXPECT_EQ(std::string(value), home + "/.local/share");
  EXPECT_FALSE(SSystemRegistry::ReadWindowsSetting("NoSuchSetting", &value));
}

// Changes hold the store's lock from reading to writing back: two programs
// adding values at once keep all of them.
TEST(SystemRegistryPosixTest, ConcurrentChangesLoseNothing) {
  constexpr int kValuesEach = 200;
  const SString key = "Software\\OrvaTests\\Concurrent";
  ASSERT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kCurrentUser, key, "start", "1"));
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    // Each child process writes 200 numbers under its own names (p0v0 to p1v199), all into the
    // same key, so without the lock one child's save could drop the other's values.
    if (children[child] == 0) {
      bool ok = true;
      for (int i = 0; i < kValuesEach; ++i) {
        const SString name = SString("p") + SString::FromInt(child) + "v" + SString::FromInt(i);
        // The write comes first so that one failed write does not skip the later ones, as `ok &&
        // Write...` would.
        ok = SSystemRegistry::WriteNumber(SRegistryRoot::kCurrentUser, key, name,
                                          static_cast<uint32_t>(i)) && ok;
      }
      // _exit ends the child without running exit handlers or flushing the stdio buffers it copied
      // from the parent.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every one of the 400 values must be read back with its own number.
  int missing = 0;
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kValuesEach; ++i) {
      uint32_t value = 0;
      const SString name = SString("p") + SString::FromInt(child) + "v" + SString::FromInt(i);
      if (!SSystemRegistry::ReadNumber(SRegistryRoot::kCurrentUser, key, name, &value) ||
          value != static_cast<uint32_t>(i)) {
        ++missing;
      }
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(SSystemRegistry::DeleteKey(SRegistryRoot::kCurrentUser, "Software\\OrvaTests"));
}

// Writing the store never writes through a link planted beside it (at the
// old fixed name or at the next temporary name), and leaves a store only
// this user can read.
TEST(SystemRegistryPosixTest, WritingFollowsNoLinkAndKeepsTheStorePrivate) {
  namespace fs = std::filesystem;
  const std::string folder = testutil::HermeticHome() + "/.config/orva";
  ASSERT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, "Software\\OrvaTests",
                                           "first", "1"));
  testutil::ScratchDir elsewhere;
  const std::string victim = elsewhere.WriteFile("victim", "untouched");
  std::vector<std::string> planted = {folder + "/registry.ini.new"};
  // The planted links cover the counter value set below and the next four temporary names,
  // 00000000.tmp to 00000004.tmp.
  for (int i = 0; i < 5; ++i) planted.push_back(folder + "/0000000" + std::to_string(i) + ".tmp");
  for (const std::string& link : planted) fs::create_symlink(victim, link);
  SFileSpec::SetUniqueNameCounterForTesting("00000000");

  EXPECT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, "Software\\OrvaTests",
                                           "second", "2"));
  // The victim still holding its text shows the write went to a new file, not through any link.
  EXPECT_EQ(testutil::ReadFile(victim), "untouched");
  SString value;
  // Reading the earlier value shows the replaced store kept it.
  EXPECT_TRUE(SSystemRegistry::ReadString(SRegistryRoot::kLocalMachine, "Software\\OrvaTests",
                                          "first", &value));
  struct stat st;
  ASSERT_EQ(lstat((folder + "/registry.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // No read, write or execute bits for group or others.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // The links are removed first, so the folder check below sees only what the store itself leaves.
  for (const std::string& link : planted) fs::remove(link);
  EXPECT_TRUE(SSystemRegistry::DeleteKey(SRegistryRoot::kLocalMachine, "Software\\OrvaTests"));
  // Nothing is left beside the store but its lock.
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name == "registry.ini" || name == "registry.ini.lock") << name;
  }
}

}  // namespace
