#include "app/state/verb_text.h"

#include <gtest/gtest.h>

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

}  // namespace
