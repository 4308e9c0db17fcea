#include <algorithm>
#include <cstring>

#include "framework/string_table.h"
#include "framework/string_table_data.h"

namespace {
// Process-wide: the module the program's string resources live in.
void* g_module = nullptr;

// The text of `id` in `table`, or nullptr.
const char* FindText(const StringTableLanguage& table, int id) {
  const StringTableEntry* end = table.entries + table.count;
  const StringTableEntry* hit = std::lower_bound(
      table.entries, end, id, [](const StringTableEntry& e, int key) { return e.id < key; });
  return hit == end || hit->id != id ? nullptr : hit->text;
}
}  // namespace

void SetResourceModule(void* module) { g_module = module; }
void* GetResourceModule() { return g_module; }

int LoadResourceString(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  if (id < 0 || id > 32767) return 0;
  const char* text = FindText(kStringLanguages[StringLanguage()], id);
  // A text the translation lacks is the English one.
  if (text == nullptr) text = FindText(kStringLanguages[0], id);
  if (text == nullptr) return 0;
  size_t n = strlen(text);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  // A cut never ends inside a UTF-8 sequence: the continuation bytes go with
  // the character they belong to.
  if (n < strlen(text)) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(buffer, text, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}
