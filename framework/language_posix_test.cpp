/*
 * Checks UserLanguage against the real process environment. LocaleEnvironment records LC_ALL,
 * LC_MESSAGES and LANG when it is constructed. Set then sets or unsets each variable for a step.
 * The destructor restores the recorded values, or unsets variables that were unset at the start.
 */
#include "framework/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or unsets the three locale variables for one test and puts them back.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      const char* value = getenv(kNames[i]);
      // m_had tells an unset variable apart from an empty one, so the destructor unsets it instead
      // of setting it to an empty string.
      m_had[i] = value != nullptr;
      if (value != nullptr) m_saved[i] = value;
    }
  }
  ~LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      if (m_had[i]) {
        setenv(kNames[i], m_saved[i].c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  void Set(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* const values[] = {lcAll, lcMessages, lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr) {
        setenv(kNames[i], values[i], 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  bool m_had[3] = {};
  std::string m_saved[3];
};

TEST(LanguagePosix, UserLanguageReadsTheLocaleVariables) {
  LocaleEnvironment environment;
  environment.Set(nullptr, nullptr, "de_AT.UTF-8");
  EXPECT_STREQ(LanguageTag(UserLanguage()), "de");
  environment.Set(nullptr, "ja_JP.UTF-8", "de_AT.UTF-8");
  EXPECT_STREQ(LanguageTag(UserLanguage()), "ja");
  // A set LC_ALL decides alone: "C.UTF-8" is cut to "C" and gives English, despite the other two
  // variables.
  environment.Set("C.UTF-8", "ja_JP.UTF-8", "de_AT.UTF-8");
  EXPECT_STREQ(LanguageTag(UserLanguage()), "en");
  environment.Set(nullptr, nullptr, nullptr);
  EXPECT_STREQ(LanguageTag(UserLanguage()), "en");
}

}  // namespace
