// Windows keeps creation dates, which SetDates sets and GetCreationDate reads.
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

TEST(FileSpecWin32Test, CreationDateRoundTrips) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine does not keep creation times";
  testutil::ScratchDir dir;
  SFileSpec file(dir.WriteFile("f.txt", "x").c_str());
  const SDateTime created = 3155760000u;
  ASSERT_TRUE(file.SetDates(created, created + 3600u));
  EXPECT_EQ(file.GetCreationDate(), created);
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
