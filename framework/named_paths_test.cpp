/*
 * Tests lookup in any case, the added final separator, replacement of an existing name and
 * expansion of a leading braced name. Paths are written with '/' and converted by P to the
 * platform separator.
 */
#include "framework/named_paths.h"

#include <gtest/gtest.h>

#include "framework/platform.h"

namespace {

// Paths in the tests use '/' and are converted to the platform separator.
SString P(const char* text) {
  SString path(text);
  // The text is converted only where the separator differs, so on '/' platforms it is used
  // unchanged.
  if (kPathSeparator != '/') path.Replace("/", SString(kPathSeparator, 1));
  return path;
}

TEST(NamedPathsTest, StoresWithFinalSeparatorAndFindsNamesInAnyCase) {
  SNamedPaths paths;
  paths.Set("exe", P("/opt/app"));
  paths.Set("TEMP", P("/tmp/"));
  EXPECT_EQ(paths.Get("EXE"), P("/opt/app/"));
  EXPECT_EQ(paths.Get("Exe"), P("/opt/app/"));
  EXPECT_EQ(paths.Get("temp"), P("/tmp/"));
  EXPECT_EQ(paths.Get("missing"), "");
  paths.Set("Exe", P("/elsewhere"));  // replaces, whatever the case
  EXPECT_EQ(paths.Get("EXE"), P("/elsewhere/"));
}

TEST(NamedPathsTest, ExpandsALeadingName) {
  SNamedPaths paths;
  paths.Set("EXE", P("/opt/app"));
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"{EXE}/data", "/opt/app/data"},
      {"{exe}", "/opt/app"},
      {"{NOPE}/data", "{NOPE}/data"},  // unknown name: left alone
      {"{EXE/data", "{EXE/data"},      // no closing brace
      {"/plain", "/plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(paths.Expand(P(c.value)), P(c.expected)) << c.value;
  // Set expands before storing, so DATA holds EXE's path plus "/data" with a separator added.
  paths.Set("DATA", P("{EXE}/data"));
  EXPECT_EQ(paths.Get("DATA"), P("/opt/app/data/"));
}

}  // namespace
