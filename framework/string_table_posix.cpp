#include <algorithm>
#include <cstring>

#include "framework/string_table.h"
#include "framework/string_table_data.h"

namespace {
// Process-wide: the module the program's string resources live in.
void* g_module = nullptr;
}

void SetResourceModule(void* module) { g_module = module; }
void* GetResourceModule() { return g_module; }

int LoadResourceString(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  if (id < 0 || id > 32767) return 0;
  const StringTableEntry* end = kStringTable + kStringTableSize;
  const StringTableEntry* hit = std::lower_bound(
      kStringTable, end, id, [](const StringTableEntry& e, int key) { return e.id < key; });
  if (hit == end || hit->id != id) return 0;
  size_t n = strlen(hit->text);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(buffer, hit->text, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}
