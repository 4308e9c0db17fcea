#include "framework/language.h"

#include <cstring>

#include "framework/string_table_data.h"

namespace {

constexpr int kMaxPart = 8;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsSeparator(char c) { return c == '-' || c == '_'; }

// Whether the tags `a` and `b` are the same, without case, "-" and "_" alike.
bool SameTag(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (IsSeparator(*a) && IsSeparator(*b)) continue;
    if (Lower(*a) != Lower(*b)) return false;
  }
  return *a == 0 && *b == 0;
}

// The parts of a tag: the first (the language) lowered, and whether a later
// part names the traditional Chinese script or a region that writes it.
struct STagParts {
  char primary[kMaxPart + 1] = {};
  bool traditionalChinese = false;
};

STagParts SplitTag(const char* tag) {
  STagParts parts;
  int i = 0;
  while (tag[i] != 0 && !IsSeparator(tag[i]) && i < kMaxPart) {
    parts.primary[i] = Lower(tag[i]);
    ++i;
  }
  const char* rest = tag + i;
  while (*rest != 0) {
    if (IsSeparator(*rest)) ++rest;
    const char* begin = rest;
    while (*rest != 0 && !IsSeparator(*rest)) ++rest;
    const size_t length = static_cast<size_t>(rest - begin);
    char part[kMaxPart + 1] = {};
    if (length > kMaxPart) continue;
    for (size_t k = 0; k < length; ++k) part[k] = Lower(begin[k]);
    if (strcmp(part, "hant") == 0 || strcmp(part, "tw") == 0 || strcmp(part, "hk") == 0 ||
        strcmp(part, "mo") == 0) {
      parts.traditionalChinese = true;
    }
  }
  return parts;
}

// The table whose tag begins with `primary` as its first part, or English.
// The pseudo-language is never a match: it is only asked for by its tag.
int LanguageForPrimary(const char* primary) {
  if (primary[0] == 0) return kEnglish;
  for (int i = 1; i < kStringLanguageCount; ++i) {
    if (kStringLanguages[i].pseudo) continue;
    const STagParts table = SplitTag(kStringLanguages[i].tag);
    if (strcmp(table.primary, primary) == 0) return i;
  }
  return kEnglish;
}

// The language `tag` names; the pseudo-language only when `pseudoToo`
// (the user asked for it by name, not through the system's settings).
int LanguageForTagText(const char* tag, bool pseudoToo) {
  if (tag == nullptr || !IsLanguageTagText(tag)) return kEnglish;
  for (int i = 0; i < kStringLanguageCount; ++i) {
    if (kStringLanguages[i].pseudo && !pseudoToo) continue;
    if (SameTag(tag, kStringLanguages[i].tag)) return i;
  }
  STagParts parts = SplitTag(tag);
  if (strcmp(parts.primary, "zh") == 0 && parts.traditionalChinese) return kEnglish;
  // "iw" is the code Hebrew had before "he", and older systems still name it.
  if (strcmp(parts.primary, "iw") == 0) strcpy(parts.primary, "he");
  return LanguageForPrimary(parts.primary);
}

}  // namespace

int LanguageForTag(const char* tag) { return LanguageForTagText(tag, true); }

bool IsLanguageTagText(const char* text) {
  if (text == nullptr) return false;
  int i = 0;
  while (IsLetter(text[i])) ++i;
  if (i == 0 || i > kMaxPart) return false;
  while (text[i] != 0) {
    if (!IsSeparator(text[i])) return false;
    ++i;
    int length = 0;
    while (IsLetter(text[i]) || IsDigit(text[i])) {
      ++i;
      ++length;
    }
    if (length == 0 || length > kMaxPart) return false;
  }
  return true;
}

int LanguageForPosixLocale(const char* locale) {
  if (locale == nullptr) return kEnglish;
  // "language[_territory][.codeset][@modifier]": the codeset and the
  // modifier do not change the language.
  char name[64] = {};
  size_t length = strcspn(locale, ".@");
  if (length >= sizeof(name)) return kEnglish;
  memcpy(name, locale, length);
  if (strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) return kEnglish;
  return LanguageForTagText(name, false);
}

int LanguageForPosixEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* const variables[] = {lcAll, lcMessages, lang};
  for (const char* value : variables) {
    if (value != nullptr && value[0] != 0) return LanguageForPosixLocale(value);
  }
  return kEnglish;
}

int LanguageForWindowsId(int languageId) {
  for (int i = 0; i < kStringLanguageCount; ++i) {
    if (kStringLanguages[i].windowsLanguage == languageId && !kStringLanguages[i].pseudo) return i;
  }
  constexpr int kPrimaryMask = 0x3FF;
  constexpr int kChinese = 0x04;
  // Chinese: the PRC (2) and Singapore (4) write the simplified script;
  // Taiwan (1), Hong Kong (3) and Macao (5) the traditional one.
  const int sub = languageId >> 10;
  if ((languageId & kPrimaryMask) == kChinese && sub != 2 && sub != 4) return kEnglish;
  for (int i = 1; i < kStringLanguageCount; ++i) {
    if (kStringLanguages[i].pseudo) continue;
    if ((kStringLanguages[i].windowsLanguage & kPrimaryMask) == (languageId & kPrimaryMask)) return i;
  }
  return kEnglish;
}

bool IsRightToLeft(int language) {
  // By the table's language, so that a regional table ("ar-EG") would follow.
  const STagParts parts = SplitTag(LanguageTag(language));
  const char* const rightToLeft[] = {"ar", "dv", "fa", "he", "ps", "ur", "yi"};
  for (const char* primary : rightToLeft) {
    if (strcmp(parts.primary, primary) == 0) return true;
  }
  return false;
}

const char* LanguageTag(int language) {
  return language >= 0 && language < kStringLanguageCount ? kStringLanguages[language].tag
                                                          : kStringLanguages[kEnglish].tag;
}
