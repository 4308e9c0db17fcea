/*
 * Tests the registry calls through the header alone, so they run against whichever side the build
 * uses: the Windows registry or the POSIX store. Each test works in one key under the current user
 * that TearDown deletes. The last test changes a machine-wide setting and puts back its earlier
 * value itself.
 */
#include "framework/system_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/platform.h"
#include "tests/test_util.h"

namespace {

// A key of its own under the current user, removed afterwards.
class SystemRegistryTest : public testing::Test {
 protected:
  // The result is ignored: DeleteKey returns false when a test never created the key.
  void TearDown() override { SSystemRegistry::DeleteKey(SRegistryRoot::kCurrentUser, kKey); }
  static constexpr const char* kKey = "Software\\OrvaTests\\Registry";
};

TEST_F(SystemRegistryTest, ValuesRoundTrip) {
  const SRegistryRoot root = SRegistryRoot::kCurrentUser;
  SString text;
  uint32_t number = 7;
  EXPECT_FALSE(SSystemRegistry::ReadString(root, kKey, "Name", &text));
  EXPECT_FALSE(SSystemRegistry::ReadNumber(root, kKey, "Count", &number));
  // A failed read still zeroes the output, here from 7 to 0.
  EXPECT_EQ(number, 0u);

  ASSERT_TRUE(SSystemRegistry::WriteString(root, kKey, "Name", "C:\\Program Files\\Thing"));
  // 4000000000 is above the signed 32-bit range and, in the POSIX store, ten digits long, the most
  // IsDecimal accepts.
  ASSERT_TRUE(SSystemRegistry::WriteNumber(root, kKey, "Count", 4000000000u));
  EXPECT_TRUE(SSystemRegistry::ReadString(root, kKey, "name", &text)) << "names ignore case";
  EXPECT_EQ(text, "C:\\Program Files\\Thing");
  EXPECT_TRUE(SSystemRegistry::ReadNumber(root, kKey, "Count", &number));
  EXPECT_EQ(number, 4000000000u);
  // The name holds a path, not a number: on Windows its type is REG_SZ, and on POSIX its text is
  // not decimal.
  EXPECT_FALSE(SSystemRegistry::ReadNumber(root, kKey, "Name", &number)) << "not a number";

  ASSERT_TRUE(SSystemRegistry::WriteString(root, kKey, "Name", "second"));
  EXPECT_TRUE(SSystemRegistry::ReadString(root, kKey, "Name", &text));
  EXPECT_EQ(text, "second");

  // A value with CR or LF is refused; written into the POSIX store, it would have opened a section
  // HKLM\x holding y=z, which the EnumerateSubkeys check below would find.
  EXPECT_FALSE(SSystemRegistry::WriteString(root, kKey, "Evil", "a\r\n[HKLM\\x]\r\ny=z"));
  EXPECT_FALSE(SSystemRegistry::ReadString(root, kKey, "Evil", &text));
  std::vector<SString> names;
  EXPECT_FALSE(SSystemRegistry::EnumerateSubkeys(SRegistryRoot::kLocalMachine, "x", &names));

  EXPECT_TRUE(SSystemRegistry::DeleteValue(root, kKey, "Name"));
  EXPECT_FALSE(SSystemRegistry::DeleteValue(root, kKey, "Name"));
  EXPECT_FALSE(SSystemRegistry::ReadString(root, kKey, "Name", &text));
  EXPECT_TRUE(SSystemRegistry::ReadNumber(root, kKey, "Count", &number));
}

// EnumerateSubkeys names only direct children: A appears once even though both A and A\Deep exist,
// and Deep does not appear.
TEST_F(SystemRegistryTest, KeysWithSubkeys) {
  const SRegistryRoot root = SRegistryRoot::kCurrentUser;
  const SString a = SString(kKey) + "\\A";
  ASSERT_TRUE(SSystemRegistry::WriteString(root, a, "v", "1"));
  ASSERT_TRUE(SSystemRegistry::WriteString(root, a + "\\Deep", "v", "2"));
  ASSERT_TRUE(SSystemRegistry::WriteNumber(root, SString(kKey) + "\\B", "v", 3));
  std::vector<SString> names;
  ASSERT_TRUE(SSystemRegistry::EnumerateSubkeys(root, kKey, &names));
  std::vector<std::string> sorted;
  for (const SString& n : names) sorted.push_back(n.c_str());
  // Sorted because neither side promises an order.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"A", "B"}));

  ASSERT_TRUE(SSystemRegistry::DeleteKey(root, a));
  SString text;
  EXPECT_FALSE(SSystemRegistry::ReadString(root, a, "v", &text));
  EXPECT_FALSE(SSystemRegistry::ReadString(root, a + "\\Deep", "v", &text));
  uint32_t number = 0;
  EXPECT_TRUE(SSystemRegistry::ReadNumber(root, SString(kKey) + "\\B", "v", &number));
  EXPECT_FALSE(SSystemRegistry::DeleteKey(root, a)) << "already gone";
  // The roots are not the same key.
  EXPECT_FALSE(SSystemRegistry::ReadNumber(SRegistryRoot::kLocalMachine, SString(kKey) + "\\B", "v",
                                           &number));
}

// The sandbox folder lies in the shared files folder that the registry names.
TEST_F(SystemRegistryTest, CommonFilesDirPlacesTheSandbox) {
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion";
  SString old;
  // The earlier value is kept so the machine-wide setting can be put back.
  const bool hadOld = SSystemRegistry::ReadString(SRegistryRoot::kLocalMachine, key, "CommonFilesDir", &old);
  testutil::ScratchDir dir;
  const std::string common = dir.Join("Common Files");
  ASSERT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, key, "CommonFilesDir",
                                           common.c_str()));
  SString setting;
  EXPECT_TRUE(SSystemRegistry::ReadWindowsSetting("CommonFilesDir", &setting));
  EXPECT_EQ(std::string(setting), common);
  SFileSpec sandbox;
  const bool found = sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder);
  // Restored before the assertions, so a failure does not leave the scratch folder as the
  // machine's shared files folder.
  if (hadOld) {
    SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, key, "CommonFilesDir", old);
  } else {
    SSystemRegistry::DeleteValue(SRegistryRoot::kLocalMachine, key, "CommonFilesDir");
  }
  ASSERT_TRUE(found);
  const std::string sep(1, kPathSeparator);
  // The sandbox folder is Varnholt\Internet under the shared files folder, with a trailing
  // separator.
  EXPECT_EQ(std::string(sandbox.GetPath()), common + sep + "Varnholt" + sep + "Internet" + sep);
}

}  // namespace
