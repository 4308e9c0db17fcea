#include "framework/string_table.h"

#include "framework/string_table_data.h"

namespace {
// Set once at start, before any thread that loads texts.
int g_language = 0;
}  // namespace

void SetStringLanguage(int language) {
  g_language = language >= 0 && language < kStringLanguageCount ? language : 0;
}

int StringLanguage() { return g_language; }
