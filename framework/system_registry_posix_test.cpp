// The registry stand-in is a text file under the configuration folder.
#include <gtest/gtest.h>

#include <string>

#include "framework/system_registry.h"
#include "tests/test_util.h"

namespace {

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

TEST(SystemRegistryPosixTest, PathSettingsFallBackToTheStandIns) {
  const std::string home = testutil::HermeticHome();
  SString value;
  ASSERT_TRUE(SSystemRegistry::ReadWindowsSetting("ProgramFilesDir", &value));
  EXPECT_EQ(std::string(value), home + "/.local/opt");
  ASSERT_TRUE(SSystemRegistry::ReadWindowsSetting("CommonFilesDir", &value));
  EXPECT_EQ(std::string(value), home + "/.local/share");
  EXPECT_FALSE(SSystemRegistry::ReadWindowsSetting("NoSuchSetting", &value));
}

}  // namespace
