#include <windows.h>

#include "framework/string_table.h"

namespace {
// Process-wide: the module the program's string resources live in.
void* g_module = nullptr;
}

void SetResourceModule(void* module) { g_module = module; }

void* GetResourceModule() {
  return g_module != nullptr ? g_module : static_cast<void*>(GetModuleHandleA(nullptr));
}

int LoadResourceString(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  if (id < 0 || id > 32767) return 0;
  int n = LoadStringA(static_cast<HINSTANCE>(GetResourceModule()), static_cast<UINT>(id), buffer, size);
  return n > 0 ? n : 0;
}
