// The Windows pkatool verifies signatures but makes none: keygen and sign
// say so instead of half-working.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/test_util.h"
#include "tools/pkatool/pkatool.h"

namespace {

TEST(SignCommandsWin32Test, KeygenAndSignSayTheyNeedTheLinuxBuild) {
  testutil::ScratchDir dir;
  const std::vector<std::vector<std::string>> runs = {
      {"keygen", dir.Join("k")},
      {"sign", "--key", dir.Join("k.key"), dir.Join("a.pka")},
  };
  for (const auto& args : runs) {
    std::ostringstream out, err;
    EXPECT_EQ(pkatool::Run(args, out, err), 1) << args[0];
    EXPECT_NE(err.str().find("use the Linux build"), std::string::npos) << err.str();
  }
  EXPECT_FALSE(testutil::FileExists(dir.Join("k.key")));
}

}  // namespace
