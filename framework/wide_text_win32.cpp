/*
 * Converts between the program's UTF-8 text and the UTF-16 text that wide Windows calls use. Each
 * conversion calls the system converter twice: once to learn the size, then again to fill a buffer
 * of exactly that size. WidePath and CommandLineAfterProgram build on these conversions.
 */
#include "framework/wide_text_win32.h"

#include <windows.h>

#include <climits>

std::wstring Wide(std::string_view utf8) {
  // The system converter takes an int length, so longer input yields an empty result, as empty
  // input does. Passing the length explicitly leaves no trailing NUL in the result.
  if (utf8.empty() || utf8.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  // With a null buffer and a size of zero, the call only counts the UTF-16 units needed.
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), count);
  return wide;
}

std::string Utf8(const wchar_t* wide, int length) {
  if (wide == nullptr) return std::string();
  // A length of -1 means the text runs up to its terminating NUL.
  if (length < 0) length = static_cast<int>(wcslen(wide));
  if (length == 0) return std::string();
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return std::string();
  std::string utf8(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), count, nullptr, nullptr);
  return utf8;
}

SString Utf8Text(const wchar_t* wide, int length) { return SString::FromView(Utf8(wide, length)); }

std::wstring WidePath(const SString& path) {
  std::wstring wide = Wide(path);
  // Example: "C:\" followed by 300 'a' is 303 characters, which is at least MAX_PATH (260) and has
  // no '/', so it gains the "\\?\" prefix.
  if (wide.size() < MAX_PATH || wide.find(L'/') != std::wstring::npos) return wide;
  if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  // "\\server\share" becomes "\\?\UNC\server\share" by dropping its two leading backslashes. A
  // path already starting with "\\?\" is left alone.
  if (wide.rfind(L"\\\\", 0) == 0 && wide.rfind(L"\\\\?\\", 0) != 0) {
    return L"\\\\?\\UNC\\" + wide.substr(2);
  }
  return wide;
}

SString CommandLineAfterProgram() {
  const wchar_t* at = GetCommandLineW();
  if (at == nullptr) return SString();
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  // When nothing follows the name, `at` points at the terminator and the result is empty.
  return Utf8Text(at);
}
