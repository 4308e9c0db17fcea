// The key table from VkKeyScanA: on a US layout the eleven characters sit on
// the OEM keys Windows names for them.
#include <windows.h>

#include <gtest/gtest.h>

#include "framework/key_table.h"

namespace {

TEST(KeyTableWin32Test, AUsLayoutGivesTheOemKeys) {
  if (LOWORD(GetKeyboardLayout(0)) != 0x0409) GTEST_SKIP() << "not a US keyboard layout";
  BuildKeyTable();
  const SKeyTable& table = SKeyTable::Get();
  const struct {
    int code;
    int key;
  } cases[] = {
      {83, VK_OEM_PERIOD}, {84, VK_OEM_COMMA}, {85, VK_OEM_1}, {86, VK_OEM_7},
      {87, VK_OEM_2},      {88, VK_OEM_5},     {89, VK_OEM_4}, {90, VK_OEM_6},
      {91, VK_OEM_MINUS},  {92, VK_OEM_PLUS},  {93, VK_OEM_3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.VirtualKeyFor(c.code), c.key) << c.code;
    EXPECT_EQ(table.KeyCodeFor(c.key), c.code) << c.code;
  }
}

}  // namespace
