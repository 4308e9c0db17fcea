// Creation dates on Windows, which SetDates sets and GetCreationDate reads
// where the file system keeps them, and drive roots.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/file_spec.h"
#include "tests/test_util.h"

namespace {

// Wine on a Linux file system has nowhere to keep a creation time.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Windows' own file systems keep a creation time; Wine over a Linux folder
// keeps only the moment a file was made, and there a creation date must count
// as unknown, or every installed file would look changed to the remover.
TEST(FileSpecWin32Test, CreationDatesKeptOnlyWhereTheFileSystemKeepsThem) {
  EXPECT_EQ(SFileSpec::HasCreationDates(), !RunningUnderWine());
  testutil::ScratchDir dir;
  SFileSpec file(dir.WriteFile("f.txt", "x").c_str());
  const SDateTime created = 3155760000u;
  ASSERT_TRUE(file.SetDates(created, created + 3600u));
  EXPECT_EQ(file.GetCreationDate(), SFileSpec::HasCreationDates() ? created : 0u);
  EXPECT_EQ(file.GetModificationDate(), created + 3600u);
}

TEST(FileSpecWin32Test, NetworkAndDriveRoots) {
  EXPECT_EQ(file_system::DriveRootOf("\\\\server\\share\\dir\\file.txt"), "\\\\server\\share\\");
  EXPECT_EQ(file_system::DriveRootOf("C:\\dir\\file.txt"), "C:\\");
  SFileSpec root("C:\\");
  ASSERT_TRUE(root.IsFolder());
  EXPECT_EQ(root.GetPath(), "C:\\");
  EXPECT_FALSE(root.ToParent());
}

}  // namespace
