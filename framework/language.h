// The language of the installer's texts: which of the string tables
// (framework/string_table_data.h, one per resources/strings*.txt) a tag, a
// POSIX locale or a Windows language id names.
//
// A language is an index of kStringLanguages; 0 is English, which is also
// the answer for every language without a table of its own.
//
// Tags are BCP 47-ish ("de", "pt-BR", "zh-Hans", "de_AT"), compared without
// case, "-" and "_" alike. A tag names its table when it is the table's tag;
// otherwise its first part decides ("de-AT" is "de"; "pt" and "pt-PT" are
// "pt-BR", the one Portuguese table), except that Chinese in the traditional
// script ("zh-Hant", "zh-TW", "zh-HK", "zh-MO") has no table: English.
#ifndef ORVA_FRAMEWORK_LANGUAGE_H_
#define ORVA_FRAMEWORK_LANGUAGE_H_

constexpr int kEnglish = 0;

// The language `tag` names.
int LanguageForTag(const char* tag);

// Whether `text` is written as a language tag: one to eight letters, then
// parts of one to eight letters or digits, each after "-" or "_".
bool IsLanguageTagText(const char* text);

// The language a POSIX locale value names ("de_DE.UTF-8", "ja_JP",
// "sr_RS@latin"): its codeset and modifier are left out; "C" and "POSIX"
// (with any codeset) are English.
int LanguageForPosixLocale(const char* locale);

// The language of the messages a POSIX program shows: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides, as the system's
// own programs choose (nullptr: not set). None: English.
int LanguageForPosixEnvironment(const char* lcAll, const char* lcMessages, const char* lang);

// The language a Windows language id (LANGID: primary | sub << 10) names:
// the table filed under the same id, else the one of the same primary
// language (traditional Chinese excepted).
int LanguageForWindowsId(int languageId);

// Whether `language` is written from right to left (Arabic, Hebrew): its
// windows are laid out mirrored. An index outside the table is English.
bool IsRightToLeft(int language);

// The tag of `language` ("en" for an index outside the table).
const char* LanguageTag(int language);

// The user's language: Windows: the user's user-interface language; Linux:
// the locale variables (LanguageForPosixEnvironment).
int UserLanguage();

#endif  // ORVA_FRAMEWORK_LANGUAGE_H_
