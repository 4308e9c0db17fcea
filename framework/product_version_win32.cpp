#include <windows.h>

#include <cstring>
#include <vector>

#include "framework/product_version.h"
#include "framework/string_table.h"

SString ProductVersionText() {
  // The version resource is read from the file of the module whose
  // resources the program uses (the executable itself).
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(static_cast<HMODULE>(GetResourceModule()), path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return SString();
  DWORD unused = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &unused);
  if (size == 0) return SString();
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path, 0, size, data.data())) return SString();
  void* value = nullptr;
  UINT length = 0;
  char query[] = "\\StringFileInfo\\040904E4\\ProductVersion";
  if (!VerQueryValueA(data.data(), query, &value, &length) || value == nullptr || length == 0) {
    return SString();
  }
  const char* text = static_cast<const char*>(value);
  return SString(text, static_cast<int>(strnlen(text, length)));
}
