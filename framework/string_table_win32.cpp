#include <windows.h>

#include "framework/string_table.h"

#include <cstring>
#include <string>

#include "framework/wide_text_win32.h"

namespace {
void* g_module = nullptr;
}

void SetResourceModule(void* module) { g_module = module; }

void* GetResourceModule() {
  return g_module != nullptr ? g_module : static_cast<void*>(GetModuleHandleW(nullptr));
}

int LoadResourceString(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  if (id < 0 || id > 32767) return 0;
  // The table holds UTF-16 texts; the program's texts are UTF-8. Length 0
  // asks for a pointer to the text in the resource itself (not terminated).
  const wchar_t* text = nullptr;
  const int n = LoadStringW(static_cast<HINSTANCE>(GetResourceModule()), static_cast<UINT>(id),
                            reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || text == nullptr) return 0;
  std::string utf8 = Utf8(text, n);
  // Cut to the buffer without splitting a character.
  size_t length = utf8.size();
  if (length >= static_cast<size_t>(size)) {
    length = static_cast<size_t>(size) - 1;
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, utf8.data(), length);
  buffer[length] = 0;
  return static_cast<int>(length);
}
