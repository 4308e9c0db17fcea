// Quoting an argument for a Windows command line: the C runtime's parser must
// read back exactly the text that was quoted.
#include "framework/program_starter.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramStarterQuoting, EachArgumentReadsBackAsOne) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(C:\Program Files\Updater.exe)", R"("C:\Program Files\Updater.exe")"},
      // A quote inside, and backslashes in front of one, are escaped.
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      // Backslashes before the closing quote are doubled; others stay.
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(a\\b)", R"("a\\b")"},
      {"old.exe|00000000.exe|C:\\Temp\\00000000.pkl",
       "\"old.exe|00000000.exe|C:\\Temp\\00000000.pkl\""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(QuoteCommandLineArgument(c.argument).c_str(), c.quoted) << c.argument;
  }
}

}  // namespace
