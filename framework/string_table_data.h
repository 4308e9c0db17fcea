// The compiled-in string table of the Linux build, generated from
// resources/strings.txt and sorted by id.
#ifndef ORVA_FRAMEWORK_STRING_TABLE_DATA_H_
#define ORVA_FRAMEWORK_STRING_TABLE_DATA_H_

struct StringTableEntry {
  int id;
  const char* text;
};

extern const StringTableEntry kStringTable[];
extern const int kStringTableSize;

#endif  // ORVA_FRAMEWORK_STRING_TABLE_DATA_H_
