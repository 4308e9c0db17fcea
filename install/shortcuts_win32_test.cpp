// Windows shortcuts: CreateShellLink writes a real shell link that the
// system's own IShellLinkA reads back with its target, description, icon
// and working folder.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "install/shortcuts.h"
#include "tests/test_util.h"

namespace {

class ComScope {
 public:
  ComScope() : m_ok(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (m_ok) CoUninitialize();
  }

 private:
  bool m_ok;
};

struct LinkFields {
  std::string path;
  std::string description;
  std::string iconPath;
  int iconIndex = -1;
  std::string workingFolder;
};

bool ReadLink(const std::string& linkPath, LinkFields* out) {
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
  if (ok) {
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
    ok = SUCCEEDED(file->Load(wide, STGM_READ));
    file->Release();
  }
  char buffer[MAX_PATH] = {};
  if (ok) ok = SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH));
  out->path = buffer;
  char text[MAX_PATH] = {};
  if (ok && SUCCEEDED(link->GetDescription(text, MAX_PATH))) out->description = text;
  char icon[MAX_PATH] = {};
  int index = -1;
  if (ok && SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index))) {
    out->iconPath = icon;
    out->iconIndex = index;
  }
  char folder[MAX_PATH] = {};
  if (ok && SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH))) out->workingFolder = folder;
  link->Release();
  return ok;
}

TEST(ShellLinkTest, ALinkWrittenIsReadBackWithItsTarget) {
  ComScope com;
  testutil::ScratchDir dir;
  const std::string target = dir.WriteFile("App\\tool.exe", "MZ");
  const std::string icon = dir.WriteFile("App\\tool.ico", "icon");
  const std::string link = dir.Join("Demo Product.lnk");
  ASSERT_TRUE(CreateShellLink(target.c_str(), link.c_str(), "Demo Product", icon.c_str(), 2));
  ASSERT_TRUE(testutil::FileExists(link));
  LinkFields fields;
  ASSERT_TRUE(ReadLink(link, &fields));
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, fields.path.c_str(), -1,
                           target.c_str(), -1),
            CSTR_EQUAL)
      << fields.path << " vs " << target;
  EXPECT_EQ(fields.description, "Demo Product");
  EXPECT_EQ(fields.iconIndex, 2);
  EXPECT_EQ(fields.iconPath, icon);
  EXPECT_EQ(fields.workingFolder, dir.Join("App"));
}

// Without an icon of its own the shortcut shows the target's; it starts in
// the target's folder in either case.
TEST(ShellLinkTest, ALinkStartsInTheTargetsFolderWithTheTargetsIcon) {
  ComScope com;
  testutil::ScratchDir dir;
  const std::string target = dir.WriteFile("My App\\tool.exe", "MZ");
  const std::string link = dir.Join("Demo.lnk");
  ASSERT_TRUE(CreateShellLink(target.c_str(), link.c_str(), "Demo", "", 0));
  LinkFields fields;
  ASSERT_TRUE(ReadLink(link, &fields));
  EXPECT_EQ(fields.workingFolder, dir.Join("My App"));
  EXPECT_EQ(fields.iconPath, target);
  EXPECT_EQ(fields.iconIndex, 0);
}

TEST(ShellLinkTest, ALinkInAMissingFolderFails) {
  ComScope com;
  testutil::ScratchDir dir;
  const std::string target = dir.WriteFile("tool.exe", "MZ");
  EXPECT_FALSE(CreateShellLink(target.c_str(), dir.Join("no\\such\\Demo.lnk").c_str(), "Demo",
                               "", 0));
}

}  // namespace
