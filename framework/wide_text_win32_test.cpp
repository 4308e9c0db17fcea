// The program's UTF-8 texts at the wide Windows API.
#include "framework/wide_text_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts in every script go to UTF-16 and back unchanged; bytes that are not
// UTF-8 become U+FFFD, one for each byte that cannot be read (the system's
// rule), so that a damaged text never becomes some other valid name.
TEST(WideTextTest, Utf8AndUtf16BothWays) {
  const struct Case {
    const char* what;
    std::string utf8;
    std::wstring utf16;
    bool roundTrip;
  } cases[] = {
      {"empty", "", L"", true},
      {"ASCII", "Demo\\readme.txt", L"Demo\\readme.txt", true},
      {"Latin-1 letters", "Caf\xC3\xA9 M\xC3\xBCller", L"Caf\u00E9 M\u00FCller", true},
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80", L"\u041F\u0440\u0438\u043C\u0435\u0440",
       true},
      {"Greek", "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1", L"\u0391\u03BB\u03C6\u03B1", true},
      {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", L"\u65E5\u672C\u8A9E", true},
      {"Arabic", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", L"\u0639\u0631\u0628\u064A", true},
      {"beyond the BMP", "\xF0\x9F\x93\x81", L"\xD83D\xDCC1", true},
      {"a Latin-1 byte", "Caf\xE9", L"Caf\uFFFD", false},
      {"a truncated sequence", "a\xD0", L"a\uFFFD", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wide(c.utf8), c.utf16) << c.what;
    if (c.roundTrip) {
      EXPECT_EQ(Utf8(c.utf16.c_str(), static_cast<int>(c.utf16.size())), c.utf8) << c.what;
    }
  }
  // An unpaired surrogate from the system has no UTF-8 form of its own.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  EXPECT_EQ(Utf8(lone), "a\xEF\xBF\xBD" "b");
}

// Full paths of MAX_PATH characters or more take the "\\?\" form, which the
// wide file functions accept at any length; shorter and relative paths stay
// as they are.
TEST(WideTextTest, LongFullPathsTakeTheLongForm) {
  const std::string name(300, 'a');
  const struct Case {
    std::string path;
    std::wstring wide;
  } cases[] = {
      {"C:\\short\\path.txt", L"C:\\short\\path.txt"},
      {"C:\\" + name, L"\\\\?\\C:\\" + std::wstring(300, L'a')},
      {"\\\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a')},
      {"relative\\" + name, L"relative\\" + std::wstring(300, L'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(WidePath(SString(c.path.c_str())), c.wide) << c.path;
}

}  // namespace
