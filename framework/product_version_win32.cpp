#include <windows.h>

#include <cstring>
#include <vector>

#include "framework/product_version.h"
#include "framework/string_table.h"
#include "framework/wide_text_win32.h"

SString ProductVersionText() {
  // The version resource is read from the file of the module whose
  // resources the program uses (the executable itself).
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(static_cast<HMODULE>(GetResourceModule()), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return SString();
  DWORD unused = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &unused);
  if (size == 0) return SString();
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(path, 0, size, data.data())) return SString();
  void* value = nullptr;
  UINT length = 0;
  wchar_t query[] = L"\\StringFileInfo\\040904E4\\ProductVersion";
  if (!VerQueryValueW(data.data(), query, &value, &length) || value == nullptr || length == 0) {
    return SString();
  }
  // The length counts UTF-16 characters.
  const wchar_t* text = static_cast<const wchar_t*>(value);
  return Utf8Text(text, static_cast<int>(wcsnlen(text, length)));
}
