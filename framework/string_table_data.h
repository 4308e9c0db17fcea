// The string tables generated from resources/strings.txt (English) and its
// translations, resources/strings.TAG.txt. On Linux each language's texts
// are compiled in, UTF-8, sorted by id; on Windows the texts are STRINGTABLE
// resources filed under each language's Windows language id, and the entries
// here are empty.
#ifndef ORVA_FRAMEWORK_STRING_TABLE_DATA_H_
#define ORVA_FRAMEWORK_STRING_TABLE_DATA_H_

struct StringTableEntry {
  int id;
  const char* text;
};

struct StringTableLanguage {
  const char* tag;          // "en", "de", "pt-BR", "zh-Hans", ...
  int windowsLanguage;      // the LANGID its resources are filed under
  const StringTableEntry* entries;  // Linux: sorted by id; Windows: none
  int count;
  bool pseudo;  // the generated pseudo-language: chosen only by --language
};

// English first, then the translations in a fixed order.
extern const StringTableLanguage kStringLanguages[];
extern const int kStringLanguageCount;

#endif  // ORVA_FRAMEWORK_STRING_TABLE_DATA_H_
