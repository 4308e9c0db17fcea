// Test entry point: makes the machine hermetic before any test runs.
//
// On Linux HOME points at a fresh folder and the XDG_* variables are unset, so
// every special folder, the preferences file and the registry stand-in live
// inside it. TMPDIR points inside it too. On Windows the test script runs the
// executable in a fresh WINEPREFIX, which does the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/test_util.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#if !defined(_WIN32)
  std::string base = std::filesystem::temp_directory_path().string() + "/orva-tests-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) return 2;
  std::filesystem::create_directories(base + "/tmp");
  setenv("HOME", base.c_str(), 1);
  setenv("TMPDIR", (base + "/tmp").c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                           "XDG_STATE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
    unsetenv(name);
  }
  testutil::SetHermeticHome(base);
#endif
  int result = RUN_ALL_TESTS();
#if !defined(_WIN32)
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
#endif
  return result;
}
