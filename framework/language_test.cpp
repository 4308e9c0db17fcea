/*
 * Tests how tags, POSIX locales and Windows language ids choose a string table. Each table answers
 * to its own tag. Other inputs fall back to the table of their primary part, while traditional
 * Chinese and languages without a table give English. The pseudo-language answers only to its
 * exact tag. Among all tables, only Arabic and Hebrew are right-to-left.
 */
#include "framework/language.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/string_table_data.h"

namespace {

// The tag of the language chosen, so that a failure names it.
std::string TagOf(int language) { return LanguageTag(language); }

TEST(Language, EveryTableHasItsTag) {
  // Each listed tag must come back unchanged from LanguageForTag, which exercises the exact-match
  // path.
  const char* const tags[] = {"en", "de", "fr", "es", "it", "pt-BR", "ru",
                              "pl", "ja", "zh-Hans", "ko", "tr", "ar", "he", "qps"};
  for (const char* tag : tags) EXPECT_EQ(TagOf(LanguageForTag(tag)), tag);
  // English is index 0, the same value every fallback returns.
  EXPECT_EQ(LanguageForTag("en"), kEnglish);
}

TEST(Language, TagsChooseTheirTableOrEnglish) {
  struct Case {
    const char* tag;
    const char* language;
  };
  // Worked examples: "de-AT" matches no table's tag, so SplitTag gives the primary part "de" and
  // LanguageForPrimary finds that table. "sr-Latn-RS" has no "sr" table. "qps-ploc" is not the
  // exact tag, and the primary-part search skips the pseudo table. "de-" fails IsLanguageTagText
  // because its last part is empty. "germanyyy" has nine letters, one more than eight.
  const Case cases[] = {
      // Case and the separator do not matter.
      {"DE", "de"},
      {"pt_br", "pt-BR"},
      {"ZH-hans", "zh-Hans"},
      // A region or script the table does not name: the language's table.
      {"de-AT", "de"},
      {"de-CH", "de"},
      {"fr-CA", "fr"},
      {"es-419", "es"},
      {"en-GB", "en"},
      {"ar-EG", "ar"},
      {"sr-Latn-RS", "en"},
      // Portuguese has one table, Brazil's.
      {"pt", "pt-BR"},
      {"pt-PT", "pt-BR"},
      // Chinese: the simplified script, never the traditional one.
      {"zh", "zh-Hans"},
      {"zh-CN", "zh-Hans"},
      {"zh-SG", "zh-Hans"},
      {"zh-Hans-CN", "zh-Hans"},
      {"zh-TW", "en"},
      {"zh-HK", "en"},
      {"zh-MO", "en"},
      {"zh-Hant", "en"},
      {"zh-Hant-TW", "en"},
      // Hebrew's old code.
      {"iw", "he"},
      {"iw-IL", "he"},
      // No table of its own, or no tag at all: English.
      {"nl", "en"},
      {"sv-SE", "en"},
      {"", "en"},
      {"-", "en"},
      {"de-", "en"},
      {"d e", "en"},
      {"de.UTF-8", "en"},
      {"germanyyy", "en"},
      // The pseudo-language answers to its own tag only.
      {"QPS", "qps"},
      {"qps-ploc", "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(TagOf(LanguageForTag(c.tag)), c.language) << c.tag;
  // A null tag gives English.
  EXPECT_EQ(LanguageForTag(nullptr), kEnglish);
}

TEST(Language, TagTextHasTheFormOfATag) {
  struct Case {
    const char* text;
    bool tag;
  };
  // "419" fails because the first part must be letters. "d\xc3\xa9" fails because bytes past ASCII
  // are not letters. In "de/../x", "/" is not a separator.
  const Case cases[] = {
      {"de", true},       {"pt-BR", true},      {"zh_Hans_CN", true}, {"es-419", true},
      {"x", true},        {"abcdefgh", true},   {"nl", true},         {"", false},
      {"abcdefghi", false}, {"de-", false},     {"-de", false},       {"de--AT", false},
      {"de AT", false},   {"de.UTF-8", false},  {"419", false},       {"de-abcdefghi", false},
      {"d\xc3\xa9", false}, {"de/../x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLanguageTagText(c.text), c.tag) << c.text;
  EXPECT_FALSE(IsLanguageTagText(nullptr));
}

TEST(Language, PosixLocalesLeaveOutCodesetAndModifier) {
  struct Case {
    const char* locale;
    const char* language;
  };
  // The name is cut at the first "." or "@", so "C.UTF-8" becomes "C" and "sr_RS@latin" becomes
  // "sr_RS". With the pseudo-language excluded, "qps" finds no exact match, and the primary-part
  // search skips the pseudo table too. An empty locale is not tag text, so it gives English.
  const Case cases[] = {
      {"de_DE.UTF-8", "de"},   {"de_AT@euro", "de"},  {"ja_JP.eucJP", "ja"},
      {"pt_BR.UTF-8", "pt-BR"}, {"pt_PT", "pt-BR"},   {"zh_CN.GB18030", "zh-Hans"},
      {"zh_TW.UTF-8", "en"},   {"ar_SA.UTF-8", "ar"}, {"he_IL", "he"},
      {"C", "en"},             {"POSIX", "en"},       {"C.UTF-8", "en"},
      {"en_US.UTF-8", "en"},   {"nl_NL", "en"},       {"tr_TR.ISO-8859-9", "tr"},
      {"sr_RS@latin", "en"},   {"ru_RU.KOI8-R", "ru"}, {"", "en"},
      // The pseudo-language is never the system's choice.
      {"qps", "en"},           {"qps_PLOC.UTF-8", "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TagOf(LanguageForPosixLocale(c.locale)), c.language) << c.locale;
  }
}

// LC_ALL, then LC_MESSAGES, then LANG: the first that is set and not empty
// decides, even when it names a language without a table.
TEST(Language, PosixEnvironmentInItsOrder) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language;
  };
  // An empty value counts as unset and passes to the next variable. A set value that has no table,
  // like "nl_NL.UTF-8", still decides and gives English rather than falling through to LANG.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
      {"ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "ja"},
      {"", "", "ko_KR.UTF-8", "ko"},
      {"", "pl_PL", "ko_KR.UTF-8", "pl"},
      {"C", nullptr, "de_DE.UTF-8", "en"},
      {nullptr, "POSIX", "de_DE.UTF-8", "en"},
      {"nl_NL.UTF-8", nullptr, "de_DE.UTF-8", "en"},
      {nullptr, nullptr, "", "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TagOf(LanguageForPosixEnvironment(c.lcAll, c.lcMessages, c.lang)), c.language)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(Language, WindowsLanguageIds) {
  struct Case {
    int id;
    const char* language;
  };
  // A LANGID is primary | sub << 10. 0x0C07 is primary 0x07 with sub 3, found through the
  // primary-language match. For Chinese, 0x0804 (sub 2) and 0x1004 (sub 4) give the simplified
  // table, while 0x0404, 0x0C04 and 0x1404 (subs 1, 3, 5) give English.
  const Case cases[] = {
      {0x0409, "en"},  {0x0809, "en"},      {0x0407, "de"},      {0x0C07, "de"},
      {0x0807, "de"},  {0x040C, "fr"},      {0x0C0C, "fr"},      {0x0C0A, "es"},
      {0x040A, "es"},  {0x080A, "es"},      {0x0410, "it"},      {0x0416, "pt-BR"},
      {0x0816, "pt-BR"}, {0x0419, "ru"},    {0x0415, "pl"},      {0x0411, "ja"},
      {0x0804, "zh-Hans"}, {0x1004, "zh-Hans"}, {0x0404, "en"},  {0x0C04, "en"},
      {0x1404, "en"},  {0x0412, "ko"},      {0x041F, "tr"},      {0x0401, "ar"},
      {0x0C01, "ar"},  {0x040D, "he"},      {0x0413, "en"},      {0x0000, "en"},
      // The system's pseudo-locales are not a language to show.
      {0x0501, "en"},  {0x09FF, "en"},      {0x05FE, "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(TagOf(LanguageForWindowsId(c.id)), c.language) << c.id;
}

TEST(Language, TagOfAnIndexOutsideIsEnglish) {
  // An index below zero or past the table's end returns English's tag.
  EXPECT_STREQ(LanguageTag(-1), "en");
  EXPECT_STREQ(LanguageTag(1000), "en");
}

}  // namespace

namespace {

TEST(Language, ArabicAndHebrewAreWrittenRightToLeft) {
  const char* const rightToLeft[] = {"ar", "he"};
  for (int i = 0; i < kStringLanguageCount; ++i) {
    const std::string tag = TagOf(i);
    // The expected answer is worked out per table, so a new table is checked without editing this
    // list.
    const bool expected = tag == rightToLeft[0] || tag == rightToLeft[1];
    EXPECT_EQ(IsRightToLeft(i), expected) << tag;
  }
  // IsRightToLeft splits the chosen table's tag, so "ar-EG" goes through the "ar" table and "iw"
  // through "he".
  EXPECT_TRUE(IsRightToLeft(LanguageForTag("ar-EG")));
  EXPECT_TRUE(IsRightToLeft(LanguageForTag("iw")));
  // An index outside the table reads as English, which is left-to-right.
  EXPECT_FALSE(IsRightToLeft(-1));
  EXPECT_FALSE(IsRightToLeft(1000));
}

}  // namespace
