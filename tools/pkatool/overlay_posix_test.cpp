// pkatool's overlays, read as list text by their declared encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

using pkatool_test::Outcome;
using pkatool_test::RunTool;

// An overlay is list text, matched with the folder's names, which are UTF-8
// here (names on this system's disk are bytes, which the tests write as
// UTF-8): one that declares UTF-8 names them as they are, one without the
// mark is read in Windows-1252 as before, and one that declares UTF-8 and
// is not cannot be read.
TEST(OverlayPosixTest, OverlaysAreReadByTheirDeclaredEncoding) {
  testutil::ScratchDir dir;
  dir.WriteFile("Src/Caf\xC3\xA9.txt", "latin");
  dir.WriteFile("Src/\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1.txt", "greek");
  const struct Case {
    const char* what;
    std::string overlay;
    int status;
    const char* listed;  // the file the overlay locks, in `pkatool list`
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF<folder name=\"Src\"><file name=\"\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1.txt\" locked>",
       0, "<file name=\"\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1.txt\""},
      {"Windows-1252", "<folder name=\"Src\"><file name=\"Caf\xE9.txt\" locked>", 0,
       "<file name=\"Caf\xC3\xA9.txt\""},
      {"declared UTF-8, Latin-1 inside", "\xEF\xBB\xBF<folder name=\"Src\"><file name=\"Caf\xE9.txt\" locked>",
       1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.WriteFile("overlay.pkl", c.overlay);
    const std::string archive = dir.Join("src.pka");
    std::filesystem::remove(archive);
    Outcome packed = RunTool({"pack", dir.Join("Src"), "-o", archive, "--code", "src", "--name",
                              "Src", "--version", "1.0", "--overlay", dir.Join("overlay.pkl")});
    EXPECT_EQ(packed.status, c.status) << packed.err;
    if (c.listed == nullptr) continue;
    Outcome listed = RunTool({"list", archive});
    const size_t at = listed.out.find(c.listed);
    ASSERT_NE(at, std::string::npos) << listed.out;
    const std::string line = listed.out.substr(at, listed.out.find('\n', at) - at);
    EXPECT_NE(line.find(" locked"), std::string::npos) << line;
  }
}

}  // namespace
