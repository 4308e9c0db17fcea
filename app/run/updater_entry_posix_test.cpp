// The document a Linux start hands to the application (and to a first copy
// already running elsewhere): always an absolute path, quoted.
#include "app/run/updater_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdaterEntryTest, TheDocumentBecomesAQuotedAbsolutePath) {
  struct Case {
    const char* argument;
    const char* currentFolder;
    const char* expected;
  } cases[] = {
      {"", "/home/u", ""},
      {"/lists/demo.pkl", "/home/u", "\"/lists/demo.pkl\""},
      {"demo.pkl", "/home/u", "\"/home/u/demo.pkl\""},
      {"sub/demo.pkl", "/home/u/", "\"/home/u/sub/demo.pkl\""},
      {"demo.pkl", "/", "\"/demo.pkl\""},
      // Without a current folder the path stays as it came.
      {"demo.pkl", "", "\"demo.pkl\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentCommandLine(c.argument, c.currentFolder), c.expected)
        << c.argument << " in " << c.currentFolder;
  }
}

}  // namespace
