#include "framework/run_log.h"

#include <windows.h>

#include <string>

// The program's texts are in the system's ANSI code page.
std::string RunLogUtf8(const SString& text) {
  const int length = text.GetLength();
  if (length == 0) return std::string();
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.c_str(), length, nullptr, 0);
  if (wide <= 0) return std::string(text.c_str(), static_cast<size_t>(length));
  std::wstring utf16(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), length, utf16.data(), wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string(text.c_str(), static_cast<size_t>(length));
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}
