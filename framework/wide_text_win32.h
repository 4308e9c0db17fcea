// The program's UTF-8 texts at the Windows API, whose wide (W) forms it
// calls: names, paths, window texts, registry values and command lines in
// any script reach the system whatever its ANSI code page.
//
// Only Windows code (*_win32.cpp, framework/ui/win32/) includes this.
// A byte sequence that is not UTF-8 becomes U+FFFD on the way in, and an
// unpaired surrogate from the system U+FFFD on the way out (the system's own
// conversion rules), so the conversions never fail.
#ifndef ORVA_FRAMEWORK_WIDE_TEXT_WIN32_H_
#define ORVA_FRAMEWORK_WIDE_TEXT_WIN32_H_

#include <string>
#include <string_view>

#include "framework/sstring.h"

// UTF-8 as UTF-16 for the W calls.
std::wstring Wide(std::string_view utf8);
inline std::wstring Wide(const char* utf8) {
  return utf8 == nullptr ? std::wstring() : Wide(std::string_view(utf8));
}
inline std::wstring Wide(const SString& utf8) {
  return Wide(std::string_view(utf8.c_str(), static_cast<size_t>(utf8.GetLength())));
}

// UTF-16 from a W call as UTF-8 (`length` -1: up to the terminating NUL).
std::string Utf8(const wchar_t* wide, int length = -1);
// The same as an SString (cut at SString::kMaxLength bytes).
SString Utf8Text(const wchar_t* wide, int length = -1);

// A path for the W file calls: UTF-16, and for a full path (drive or
// network share) of MAX_PATH characters or more the "\\?\" form, which lifts
// the MAX_PATH limit. Relative paths and paths with "/" stay as they are
// (the "\\?\" form takes every character literally).
std::wstring WidePath(const SString& path);

// The process's command line after the program's own name, as UTF-8: what
// WinMain receives in the ANSI code page, in every script (the name is
// skipped as the C runtime skips it: up to the closing quote when it starts
// with one, else up to the first blank; then the blanks after it).
SString CommandLineAfterProgram();

#endif  // ORVA_FRAMEWORK_WIDE_TEXT_WIN32_H_
