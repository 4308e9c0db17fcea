// Linux: the user's scope keeps to the user's data folder whatever the
// registry stand-in names for the machine.
#include "framework/install_scope.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/system_registry.h"
#include "tests/test_util.h"

namespace {

// The registry stand-in names the machine's folders; the user's scope
// ignores them and stays in the user's data folder.
TEST(InstallScopeTest, TheUsersSharedFilesStayInTheUsersDataFolder) {
  testutil::ScratchDir dir;
  const std::string common = dir.Join("common");
  const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion";
  SString saved;
  const bool had = SSystemRegistry::ReadString(SRegistryRoot::kLocalMachine, kKey,
                                               "CommonFilesDir", &saved);
  ASSERT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, kKey, "CommonFilesDir",
                                           common.c_str()));
  SString all;
  SString mine;
  EXPECT_TRUE(SharedFilesBasePath(SInstallScope::kAllUsers, &all));
  EXPECT_TRUE(SharedFilesBasePath(SInstallScope::kThisUser, &mine));
  EXPECT_EQ(std::string(all.c_str()), common);
  SString local;
  ASSERT_TRUE(UserLocalDataPath(&local));
  EXPECT_EQ(mine, local);
  EXPECT_NE(mine, all);
  if (had) {
    SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, kKey, "CommonFilesDir", saved);
  } else {
    SSystemRegistry::DeleteValue(SRegistryRoot::kLocalMachine, kKey, "CommonFilesDir");
  }
}

}  // namespace
