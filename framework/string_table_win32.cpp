#include <windows.h>

#include <cstring>
#include <string>

#include "framework/string_table.h"
#include "framework/string_table_data.h"
#include "framework/wide_text_win32.h"

namespace {
// Process-wide: the module the program's string resources live in.
void* g_module = nullptr;

// The text of `id` in the STRINGTABLE filed under `language` (a LANGID):
// its UTF-16 characters and their number, or nullptr. Strings are stored in
// blocks of 16 (block id / 16 + 1), each a length followed by its characters;
// LoadString cannot be asked for a language, so the block is read directly.
const WCHAR* FindText(int id, int language, int* length) {
  HMODULE module = static_cast<HMODULE>(GetResourceModule());
  constexpr WORD kStringTableType = 6;  // RT_STRING, whichever character set
  HRSRC block = FindResourceExW(module, MAKEINTRESOURCEW(kStringTableType),
                                MAKEINTRESOURCEW(id / 16 + 1), static_cast<WORD>(language));
  if (block == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, block);
  const WCHAR* text = loaded != nullptr ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (text == nullptr) return nullptr;
  const WCHAR* end = text + SizeofResource(module, block) / sizeof(WCHAR);
  for (int i = 0; i < id % 16; ++i) {
    if (text >= end) return nullptr;
    text += 1 + *text;
  }
  if (text >= end || *text == 0 || text + 1 + *text > end) return nullptr;
  *length = *text;
  return text + 1;
}
}  // namespace

void SetResourceModule(void* module) { g_module = module; }

void* GetResourceModule() {
  return g_module != nullptr ? g_module : static_cast<void*>(GetModuleHandleW(nullptr));
}

int LoadResourceString(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  if (id < 0 || id > 32767) return 0;
  int length = 0;
  const WCHAR* text = FindText(id, kStringLanguages[StringLanguage()].windowsLanguage, &length);
  // A text the translation lacks is the English one.
  if (text == nullptr) text = FindText(id, kStringLanguages[0].windowsLanguage, &length);
  if (text == nullptr) return 0;
  // The table holds UTF-16 texts; the program's texts are UTF-8.
  std::string utf8 = Utf8(text, length);
  // Cut to the buffer without splitting a character.
  size_t n = utf8.size();
  if (n >= static_cast<size_t>(size)) {
    n = static_cast<size_t>(size) - 1;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, utf8.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}
