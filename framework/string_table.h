// The string table: every user-visible text, loaded by number.
//
// On Windows the texts are the executable's STRINGTABLE resource, read with
// LoadStringA through the module instance saved at start-up. On Linux the same
// texts are compiled in (generated from resources/strings.txt).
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

#endif  // ORVA_FRAMEWORK_STRING_TABLE_H_
