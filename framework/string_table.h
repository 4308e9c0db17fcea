// The string table: every user-visible text, loaded by number, in the
// language chosen at start (framework/language.h). A text the language's
// table lacks is the English one.
//
// On Windows the texts are the executable's STRINGTABLE resources, one per
// language (filed under the language's Windows language id), read through
// the module instance saved at start-up. On Linux the same texts are
// compiled in, UTF-8 (generated from resources/strings*.txt).
#ifndef ORVA_FRAMEWORK_STRING_TABLE_H_
#define ORVA_FRAMEWORK_STRING_TABLE_H_

// Copies the text of entry `id` into `buffer` (at most size - 1 characters,
// NUL-terminated) and returns the number of characters; 0 means the entry is
// missing. Ids are signed 16-bit: anything outside 0..32767 is missing.
int LoadResourceString(int id, char* buffer, int size);

// The module whose resources are read (Windows: HINSTANCE). Set once by the
// entry point; until then the executable's own module is used.
void SetResourceModule(void* module);
void* GetResourceModule();

// The language texts are loaded in: an index of kStringLanguages
// (framework/string_table_data.h), 0 (English) until it is set. An index
// outside the table means English. Chosen once at start, before any window.
void SetStringLanguage(int language);
int StringLanguage();

#endif  // ORVA_FRAMEWORK_STRING_TABLE_H_
