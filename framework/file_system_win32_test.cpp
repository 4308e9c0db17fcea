// Names in any script through the file-system table on Windows: the names
// on disk are the UTF-16 forms of the program's UTF-8 names, whatever the
// system's ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/file_system.h"
#include "framework/stream.h"
#include "framework/wide_text_win32.h"
#include "tests/test_util.h"

namespace {

// Each case pairs a name as the program passes it (UTF-8 bytes) with the UTF-16 name the test
// expects to find on disk; `what` labels the case in failure traces.
const struct NamedCase {
  const char* what;
  std::string utf8;
  std::wstring utf16;
} kNames[] = {
    {"Latin-1", "Caf\xC3\xA9 M\xC3\xBCller", L"Caf\u00E9 M\u00FCller"},
    {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80", L"\u041F\u0440\u0438\u043C\u0435\u0440"},
    {"Greek", "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1", L"\u0391\u03BB\u03C6\u03B1"},
    {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", L"\u65E5\u672C\u8A9E"},
    {"Arabic", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", L"\u0639\u0631\u0628\u064A"},
};

// Looks the path up through the wide Windows call directly, outside the file-system table, so the
// check does not depend on the conversion under test.
bool ExistsWide(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(FileSystemWin32Test, FoldersAndFilesWithNamesInAnyScript) {
  const file_system::Calls& calls = file_system::SystemCalls();
  testutil::ScratchDir dir;
  // The scratch folder's path in UTF-16 with a trailing backslash, so each expected name is
  // appended directly.
  const std::wstring base = Wide(dir.path()) + L"\\";
  for (const NamedCase& c : kNames) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.Join(c.utf8);
    // An ASSERT here ends the whole test, not just this case, so later scripts are not tried after
    // a failure.
    ASSERT_TRUE(calls.createFolder(folder.c_str()));
    EXPECT_TRUE(ExistsWide(base + c.utf16));
    // A file written and read back through the streams.
    const std::string file = folder + "\\" + c.utf8 + ".txt";
    {
      // The stream lives only in this block, so it is gone before the file is read back, renamed
      // and deleted.
      SFileStream out;
      ASSERT_TRUE(out.Open(SString(file.c_str()), SFileStream::kCreateNew));
      ASSERT_TRUE(out.Write("data", 4));
      ASSERT_TRUE(out.Close());
    }
    EXPECT_TRUE(ExistsWide(base + c.utf16 + L"\\" + c.utf16 + L".txt"));
    std::string read;
    ASSERT_TRUE(ReadFileToString(SString(file.c_str()), &read));
    EXPECT_EQ(read, "data");
    file_system::ItemInfo info;
    ASSERT_TRUE(calls.getInfo(file.c_str(), &info, nullptr));
    EXPECT_EQ(info.size, 4);
    // The folder lists the name as it was made.
    std::vector<SString> names;
    ASSERT_TRUE(calls.listFolder(folder.c_str(), &names));
    // The test expects the listing to leave out "." and "..", because the fresh folder holds only
    // this one file.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(std::string(names[0].c_str()), c.utf8 + ".txt");
    // Renamed, and then removed with its folder.
    const std::string renamed = folder + "\\" + c.utf8 + "-2.txt";
    ASSERT_TRUE(calls.moveItem(file.c_str(), renamed.c_str()));
    EXPECT_TRUE(ExistsWide(base + c.utf16 + L"\\" + c.utf16 + L"-2.txt"));
    // The old name being gone shows a move rather than a copy.
    EXPECT_FALSE(ExistsWide(base + c.utf16 + L"\\" + c.utf16 + L".txt"));
    ASSERT_TRUE(calls.deleteFile(renamed.c_str()));
    // The file is deleted first, so the folder is empty when it is removed.
    ASSERT_TRUE(calls.removeFolder(folder.c_str()));
    EXPECT_FALSE(ExistsWide(base + c.utf16));
  }
}

// Paths past MAX_PATH characters work through the long form.
TEST(FileSystemWin32Test, PathsLongerThanMaxPath) {
  const file_system::Calls& calls = file_system::SystemCalls();
  testutil::ScratchDir dir;
  std::string path = dir.path();
  std::vector<std::string> folders;
  // MAX_PATH is 260, so the loop stops once the path reaches at least 300 characters. Each step
  // adds 61 ("\\" and 60 letters): from a 40-character scratch path, that is 101, 162, 223, 284
  // and 345, which makes five nested folders.
  while (path.size() < MAX_PATH + 40) {
    path += "\\" + std::string(60, 'f');
    // Each level is created on its own, and `<< path` shows the length at which creation failed.
    ASSERT_TRUE(calls.createFolder(path.c_str())) << path;
    folders.push_back(path);
  }
  const std::string file = path + "\\long.txt";
  {
    SFileStream out;
    ASSERT_TRUE(out.Open(SString(file.c_str()), SFileStream::kCreateNew));
    ASSERT_TRUE(out.Write("x", 1));
    ASSERT_TRUE(out.Close());
  }
  file_system::ItemInfo info;
  ASSERT_TRUE(calls.getInfo(file.c_str(), &info, nullptr));
  EXPECT_EQ(info.size, 1);
  ASSERT_TRUE(calls.deleteFile(file.c_str()));
  // The deepest folder goes first, so each parent is empty when its turn comes.
  std::reverse(folders.begin(), folders.end());
  for (const std::string& folder : folders) EXPECT_TRUE(calls.removeFolder(folder.c_str()));
}

}  // namespace
