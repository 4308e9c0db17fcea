// Registry texts in any script on Windows: the system holds the UTF-16 forms
// of the program's UTF-8 key names and values, as other programs (the list
// of installed programs) read them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/system_registry.h"

namespace {

constexpr const char* kKey = "Software\\OrvaTests\\RegistryWide";

class SystemRegistryWin32Test : public testing::Test {
 protected:
  void TearDown() override { SSystemRegistry::DeleteKey(SRegistryRoot::kCurrentUser, kKey); }
};

// The value as the system's wide call reads it; empty when there is none.
std::wstring QueryWide(const std::wstring& key, const std::wstring& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
    return std::wstring();
  }
  wchar_t buffer[512] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result = RegQueryValueExW(handle, name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::wstring(buffer) : std::wstring();
}

TEST_F(SystemRegistryWin32Test, KeysAndValuesInAnyScript) {
  const SRegistryRoot root = SRegistryRoot::kCurrentUser;
  // A product key named in Greek, its name in Cyrillic and CJK, its folder
  // in Arabic.
  const std::string subkey = std::string(kKey) + "\\\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1";
  const std::wstring wideSubkey = L"Software\\OrvaTests\\RegistryWide\\\u0391\u03BB\u03C6\u03B1";
  const std::string name = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC";
  const std::string folder = "C:\\\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\\Caf\xC3\xA9";
  ASSERT_TRUE(SSystemRegistry::WriteString(root, subkey.c_str(), "DisplayName", name.c_str()));
  ASSERT_TRUE(SSystemRegistry::WriteString(root, subkey.c_str(), "InstallLocation", folder.c_str()));
  EXPECT_EQ(QueryWide(wideSubkey, L"DisplayName"), L"\u041F\u0440\u0438\u043C\u0435\u0440 \u65E5\u672C");
  EXPECT_EQ(QueryWide(wideSubkey, L"InstallLocation"), L"C:\\\u0639\u0631\u0628\u064A\\Caf\u00E9");
  SString text;
  ASSERT_TRUE(SSystemRegistry::ReadString(root, subkey.c_str(), "DisplayName", &text));
  EXPECT_EQ(std::string(text.c_str()), name);
  ASSERT_TRUE(SSystemRegistry::ReadString(root, subkey.c_str(), "InstallLocation", &text));
  EXPECT_EQ(std::string(text.c_str()), folder);
  std::vector<SString> names;
  ASSERT_TRUE(SSystemRegistry::EnumerateSubkeys(root, kKey, &names));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(std::string(names[0].c_str()), "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1");
  EXPECT_TRUE(SSystemRegistry::DeleteKey(root, kKey));
  EXPECT_EQ(QueryWide(wideSubkey, L"DisplayName"), L"");
}

}  // namespace
