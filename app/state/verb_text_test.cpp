#include "app/state/verb_text.h"

#include <gtest/gtest.h>

#include "framework/language.h"
#include "framework/platform.h"
#include "framework/string_table.h"

namespace {

TEST(VerbTextTest, EveryModeAndForm) {
  struct Case {
    int mode, flags;
    const char* expected;
  } cases[] = {
      {kModeUpdate, kVerbBase, "update"},
      {kModeUpdate, kVerbIng, "updating"},
      {kModeUpdate, kVerbParticiple, "updated"},
      {kModeInstall, kVerbBase | kVerbCapitalize, "Install"},
      {kModeInstall, kVerbIng, "installing"},
      {kModeInstall, kVerbParticiple | kVerbCapitalize, "Installed"},
      {kModeUninstall, kVerbBase | kVerbCapitalize, "Uninstall"},
      {kModeUninstall, kVerbIng, "uninstalling"},
      {kModeUninstall, kVerbParticiple, "uninstalled"},
      // Only the low two bits choose the form; other bits are ignored.
      {kModeInstall, kVerbIng | 4, "installing"},
      {kModeInstall, 3, ""},
      {3, kVerbBase, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerbText(c.mode, c.flags), c.expected) << c.mode << "/" << c.flags;
  }
}

// The verbs come in the texts' language; a capital is made for the first
// letter of a translation's UTF-8 too (Cyrillic, Latin-1), not only ASCII.
TEST(VerbTextTest, TranslatedVerbsGetTheirCapital) {
  struct Case {
    const char* tag;
    int mode, flags;
    const char* expected;
  } cases[] = {
      {"de", kModeInstall, kVerbBase, "installieren"},
      {"de", kModeInstall, kVerbBase | kVerbCapitalize, "Installieren"},
      {"fr", kModeUninstall, kVerbBase | kVerbCapitalize, "D\xc3\xa9sinstaller"},
      // "установить" -> "Установить"; "обновить" -> "Обновить".
      {"ru", kModeInstall, kVerbBase | kVerbCapitalize,
       "\xd0\xa3\xd1\x81\xd1\x82\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xb8\xd1\x82\xd1\x8c"},
      {"ru", kModeUpdate, kVerbBase | kVerbCapitalize,
       "\xd0\x9e\xd0\xb1\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xb8\xd1\x82\xd1\x8c"},
      // "удаление" -> "Удаление" (the second letter of the alphabet's second half).
      {"ru", kModeUninstall, kVerbIng | kVerbCapitalize,
       "\xd0\xa3\xd0\xb4\xd0\xb0\xd0\xbb\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb5"},
      {"ru", kModeUninstall, kVerbIng,
       "\xd1\x83\xd0\xb4\xd0\xb0\xd0\xbb\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb5"},
      // Scripts without capitals stay as they are.
      {"ja", kModeInstall, kVerbBase | kVerbCapitalize,
       "\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xb9\xe3\x83\x88\xe3\x83\xbc\xe3\x83\xab"},
  };
  for (const Case& c : cases) {
    // Windows gives the texts in its 8-bit code page, not in UTF-8.
    if (kWindowsBuild && c.tag[0] != 'd') continue;
    SetStringLanguage(LanguageForTag(c.tag));
    EXPECT_EQ(VerbText(c.mode, c.flags), c.expected) << c.tag << " " << c.mode << "/" << c.flags;
  }
  SetStringLanguage(kEnglish);
}

}  // namespace
