// Windows: the two scopes keep apart - the machine's common files and
// program files folders, the user's local application data folder and its
// "Programs".
#include <windows.h>

#include "framework/install_scope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Lower(const SString& text) {
  std::string out = text.c_str();
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(InstallScopeWin32Test, TheScopesUseSeparateFolders) {
  EXPECT_FALSE(ScopesShareFolders());
  SString local;
  ASSERT_TRUE(UserLocalDataPath(&local));
  SString userShared;
  SString userPrograms;
  ASSERT_TRUE(SharedFilesBasePath(SInstallScope::kThisUser, &userShared));
  ASSERT_TRUE(ProgramsBasePath(SInstallScope::kThisUser, &userPrograms));
  EXPECT_EQ(Lower(userShared), Lower(local));
  EXPECT_EQ(Lower(userPrograms), Lower(local) + "\\programs");
  EXPECT_EQ(GetFileAttributesA(userPrograms.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

  SString machineShared;
  SString machinePrograms;
  ASSERT_TRUE(SharedFilesBasePath(SInstallScope::kAllUsers, &machineShared));
  ASSERT_TRUE(ProgramsBasePath(SInstallScope::kAllUsers, &machinePrograms));
  // Neither of the machine's folders lies in the user's.
  EXPECT_NE(Lower(machineShared).rfind(Lower(local), 0), 0u) << machineShared.c_str();
  EXPECT_NE(Lower(machinePrograms).rfind(Lower(local), 0), 0u) << machinePrograms.c_str();
}

}  // namespace
