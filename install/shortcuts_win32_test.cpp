// Windows shortcuts: CreateShellLink writes a real shell link that the
// system's own IShellLinkW reads back with its target, description, icon
// and working folder, in any script.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/wide_text_win32.h"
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
  std::string idListPath;  // the target as the link's item list names it
  std::string description;
  std::string iconPath;
  int iconIndex = -1;
  std::string workingFolder;
};

// The fields as UTF-8.
bool ReadLink(const std::string& linkPath, LinkFields* out) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
  if (ok) {
    ok = SUCCEEDED(file->Load(Wide(linkPath).c_str(), STGM_READ));
    file->Release();
  }
  wchar_t buffer[MAX_PATH] = {};
  if (ok) ok = SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH));
  out->path = Utf8(buffer);
  LPITEMIDLIST items = nullptr;
  if (ok && SUCCEEDED(link->GetIDList(&items)) && items != nullptr) {
    wchar_t target[MAX_PATH] = {};
    if (SHGetPathFromIDListW(items, target)) out->idListPath = Utf8(target);
    CoTaskMemFree(items);
  }
  wchar_t text[MAX_PATH] = {};
  if (ok && SUCCEEDED(link->GetDescription(text, MAX_PATH))) out->description = Utf8(text);
  wchar_t icon[MAX_PATH] = {};
  int index = -1;
  if (ok && SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index))) {
    out->iconPath = Utf8(icon);
    out->iconIndex = index;
  }
  wchar_t folder[MAX_PATH] = {};
  if (ok && SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH))) {
    out->workingFolder = Utf8(folder);
  }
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
  EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, Wide(fields.path).c_str(), -1,
                           Wide(target).c_str(), -1),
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

// A product named in Cyrillic, installed in a folder named in Greek, CJK and
// Arabic: the link file carries the name, and its target, folder and
// description are the UTF-16 forms of the program's UTF-8 texts.
TEST(ShellLinkTest, ALinkWithNamesInAnyScript) {
  ComScope com;
  testutil::ScratchDir dir;
  const std::string folder = dir.path() + "\\\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC";
  const std::wstring wideFolder =
      Wide(dir.path()) + L"\\\u0391\u03BB\u03C6\u03B1 \u65E5\u672C";
  ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
  const std::wstring wideTarget = wideFolder + L"\\\u0639\u0631\u0628\u064A.exe";
  HANDLE h = CreateFileW(wideTarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  const std::string target = folder + "\\\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A.exe";
  const std::string name = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80";
  const std::string link = dir.path() + "\\" + name + ".lnk";
  ASSERT_TRUE(CreateShellLink(target.c_str(), link.c_str(), name.c_str(), "", 0));
  const std::wstring wideLink = Wide(dir.path()) + L"\\\u041F\u0440\u0438\u043C\u0435\u0440.lnk";
  EXPECT_NE(GetFileAttributesW(wideLink.c_str()), INVALID_FILE_ATTRIBUTES);
  LinkFields fields;
  ASSERT_TRUE(ReadLink(link, &fields));
  // The item list is what the shell follows; Wine keeps the path text of a
  // link only in the ANSI code page, so the list is the one to compare.
  EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, Wide(fields.idListPath).c_str(), -1,
                           wideTarget.c_str(), -1),
            CSTR_EQUAL)
      << fields.idListPath;
  EXPECT_EQ(fields.description, name);
  EXPECT_EQ(fields.workingFolder, folder);
  DeleteFileW(wideLink.c_str());
  DeleteFileW(wideTarget.c_str());
  RemoveDirectoryW(wideFolder.c_str());
}

TEST(ShellLinkTest, ALinkInAMissingFolderFails) {
  ComScope com;
  testutil::ScratchDir dir;
  const std::string target = dir.WriteFile("tool.exe", "MZ");
  EXPECT_FALSE(CreateShellLink(target.c_str(), dir.Join("no\\such\\Demo.lnk").c_str(), "Demo",
                               "", 0));
}

}  // namespace
