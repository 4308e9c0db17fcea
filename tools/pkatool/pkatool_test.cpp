// Tests of pkatool's commands, run in-process on scratch folders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/stream.h"
#include "install/archive_builder.h"
#include "packlist/file_set.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

namespace fs = std::filesystem;

using pkatool_test::Outcome;
using pkatool_test::RunTool;

// Seeded with 42 on every call, so the same n always gives the same bytes. Each byte keeps the low
// eight bits of a draw.
std::string RandomBytes(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A product folder "App" with text, random, empty and nested files, each
// with its own modification time.
void MakeProduct(const testutil::ScratchDir& dir) {
  // 3000 r's plus "end\n" make 3004 bytes, which is the datalen the list test looks for.
  dir.WriteFile("App/readme.txt", std::string(3000, 'r') + "end\n");
  dir.WriteFile("App/bin/tool.bin", RandomBytes(50000));
  dir.WriteFile("App/empty", "");
  dir.WriteFile("App/bin/deep/x.cfg", "key=value\n");
  // Each file is dated 400 days back plus 1 to 4 more minutes, one minute more per file. Every
  // file's date therefore differs, and a mix-up on extraction would show.
  int minutes = 1;
  for (const char* f : {"App/readme.txt", "App/bin/tool.bin", "App/empty", "App/bin/deep/x.cfg"}) {
    fs::last_write_time(dir.Join(f), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) -
                                         std::chrono::minutes(minutes++));
  }
  // Folders last (writing into one changes its date), through the file
  // services: the C++ library of the Windows build cannot date a folder.
  SDateTime date = 3155760000u;  // 2004-01-01 00:00:00 local
  // Each folder gets the next hour after the base date, in the order deep, bin, App, so the three
  // folder dates all differ.
  for (const char* f : {"App/bin/deep", "App/bin", "App"}) {
    date += 3600;
    EXPECT_TRUE(SFileSpec(dir.Join(f).c_str()).SetModificationDate(date)) << f;
  }
}

// Read through SFileSpec, the same file services that set the folder dates in MakeProduct.
SDateTime FolderDate(const std::string& path) {
  return SFileSpec(path.c_str()).GetModificationDate();
}

// Archives keep dates to the second.
int64_t Seconds(fs::file_time_type t) {
  // Sub-second parts are dropped on both sides, so only whole seconds are compared.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Index 5 holds the --code value and index 7 the --name value; the desc test overwrites both.
std::vector<std::string> PackArgs(const testutil::ScratchDir& dir, const std::string& archive) {
  return {"pack", dir.Join("App"), "-o", archive, "--code", "app", "--name", "The App",
          "--version", "1.5"};
}

TEST(PkaToolTest, PackVerifyExtractGivesBackBytesAndDatesInEveryFormat) {
  // Each format packs, verifies and extracts in a scratch folder of its own.
  for (const char* format : {"1", "2", "3"}) {
    SCOPED_TRACE(format);
    testutil::ScratchDir dir;
    MakeProduct(dir);
    const std::string archive = dir.Join("app.pka");
    auto args = PackArgs(dir, archive);
    args.insert(args.end(), {"--format", format});
    Outcome packed = RunTool(args);
    ASSERT_EQ(packed.status, 0) << packed.err;

    Outcome verified = RunTool({"verify", archive});
    EXPECT_EQ(verified.status, 0) << verified.out;
    // The four files are readme.txt, tool.bin, empty and x.cfg; folders are not counted.
    EXPECT_NE(verified.out.find("4 files checked, 0 failed."), std::string::npos) << verified.out;

    Outcome extracted = RunTool({"extract", archive, dir.Join("out")});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (const char* f : {"App/readme.txt", "App/bin/tool.bin", "App/empty", "App/bin/deep/x.cfg"}) {
      const std::string copy = dir.Join(std::string("out/") + f);
      EXPECT_EQ(testutil::ReadFile(copy), testutil::ReadFile(dir.Join(f))) << f;
      // Linux keeps no settable creation date: the modification date is what
      // comes back.
      EXPECT_EQ(Seconds(fs::last_write_time(copy)), Seconds(fs::last_write_time(dir.Join(f)))) << f;
    }
    // Folders get their dates too, after their contents are written.
    for (const char* f : {"App", "App/bin", "App/bin/deep"}) {
      // A zero date on the source would make the equality below pass without proving anything.
      EXPECT_NE(FolderDate(dir.Join(f)), 0u) << f;
      EXPECT_EQ(FolderDate(dir.Join(std::string("out/") + f)), FolderDate(dir.Join(f))) << f;
    }
  }
}

// A relative target that does not exist yet is created below the current
// folder.
TEST(PkaToolTest, ExtractCreatesARelativeTarget) {
  testutil::ScratchDir dir;
  MakeProduct(dir);
  const std::string archive = dir.Join("app.pka");
  ASSERT_EQ(RunTool(PackArgs(dir, archive)).status, 0);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // Here both the archive and the target are relative to the current folder. The second run gives
  // the archive as an absolute path and only the target as a relative one.
  Outcome extracted = RunTool({"extract", "app.pka", "fresh"});
  Outcome nested = RunTool({"extract", archive, "fresh2"});
  // The current folder is restored before the checks, so later tests run where they started.
  fs::current_path(before);
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(nested.status, 0) << nested.err;
  EXPECT_EQ(testutil::ReadFile(dir.Join("fresh/App/bin/deep/x.cfg")), "key=value\n");
  EXPECT_EQ(testutil::ReadFile(dir.Join("fresh2/App/readme.txt")),
            testutil::ReadFile(dir.Join("App/readme.txt")));
}

TEST(PkaToolTest, ListShowsTheFilesetAndOverlayFields) {
  testutil::ScratchDir dir;
  MakeProduct(dir);
  // The overlay's fileset code and root folder name differ from the packed ones. The listing below
  // still shows code "app", and "README.TXT" is matched to readme.txt.
  dir.WriteFile("overlay.pkl",
                "<fileset code=\"ignored\">\r\n"
                "<folder name=\"Whatever\">\r\n"
                "  <folder name=\"bin\" dest_sb>\r\n"
                "    <file name=\"tool.bin\" launch link=\"Tool\" link_icon=\"tool.ico,2\" "
                "platform=\"win%3E=0400\" exist=\"must_not\" locked>\r\n"
                "  </folder>\r\n"
                "  <file name=\"README.TXT\" hidden>\r\n"
                "</folder>\r\n</fileset>\r\n");
  const std::string archive = dir.Join("app.pka");
  auto args = PackArgs(dir, archive);
  args.insert(args.end(), {"--overlay", dir.Join("overlay.pkl"), "--no-uninstall"});
  Outcome packed = RunTool(args);
  ASSERT_EQ(packed.status, 0) << packed.err;

  Outcome listed = RunTool({"list", archive});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string& text = listed.out;
  EXPECT_EQ(text.find("<fileset code=\"app\" name=\"The App\" version=\"1.5\">\r\n"), 0u) << text;
  // Entries that the overlay gives no platform show "mac, win", while tool.bin keeps the platform
  // text the overlay wrote.
  for (const char* expected :
       {"<folder name=\"bin\" platform=\"mac, win\"", " dest_sb wl=", "<file name=\"tool.bin\" platform=\"win%3E=0400\"",
        " locked", " launch link=\"Tool\" link_icon=\"tool.ico,2\" exist=\"must_not\">",
        "<file name=\"readme.txt\" platform=\"mac, win\"", " hidden", "datalen=\"3004\""}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  Outcome brief = RunTool({"list", archive, "--brief"});
  // The brief listing leaves out the data positions.
  EXPECT_EQ(brief.out.find("datapos"), std::string::npos);

  // An overlay entry that is not in the folder is an error naming it.
  dir.WriteFile("bad.pkl", "<folder name=\"App\"><folder name=\"bin\"><file name=\"nope\">");
  args = PackArgs(dir, dir.Join("bad.pka"));
  args.insert(args.end(), {"--overlay", dir.Join("bad.pkl")});
  Outcome bad = RunTool(args);
  // A failed pack returns status 1 and writes no archive.
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bin/nope"), std::string::npos) << bad.err;
  EXPECT_FALSE(testutil::FileExists(dir.Join("bad.pka")));
}

TEST(PkaToolTest, DamagedArchivesAreReportedAndLeaveNoFiles) {
  testutil::ScratchDir dir;
  MakeProduct(dir);
  const std::string archive = dir.Join("app.pka");
  ASSERT_EQ(RunTool(PackArgs(dir, archive)).status, 0);
  // The first record is bin/deep/x.cfg (name order: bin before empty and
  // readme.txt, deep before tool.bin). Damage a byte inside it.
  std::string bytes = testutil::ReadFile(archive);
  // XOR with 0x20 flips one bit of a byte inside that record.
  bytes[12 + 9] ^= 0x20;
  dir.WriteFile("app.pka", bytes);

  Outcome verified = RunTool({"verify", archive});
  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.out.find("FAILED App/bin/deep/x.cfg"), std::string::npos) << verified.out;
  // Only the damaged record fails; the other three still check.
  EXPECT_NE(verified.out.find("4 files checked, 1 failed."), std::string::npos) << verified.out;

  Outcome extracted = RunTool({"extract", archive, dir.Join("out")});
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("x.cfg"), std::string::npos) << extracted.err;
  // The damaged file is not left behind half written.
  EXPECT_FALSE(testutil::FileExists(dir.Join("out/App/bin/deep/x.cfg")));
}

// An archive whose entry "App/big.bin" holds `size` zero bytes but states
// `statedLength`: a small record that inflates far past what it claims.
std::string BuildUnderstatedArchive(const testutil::ScratchDir& dir, size_t size,
                                    int32_t statedLength) {
  // Builds a version 3 archive with zlib. datalen is overwritten after AddFile, so the index
  // states statedLength while the record inflates to `size` bytes.
  const std::string path = dir.Join("bomb.pka");
  SArchiveBuilder builder(kArchiveVersion3);
  builder.SetMethod(SArchiveBuilder::kZlibMethod);
  EXPECT_TRUE(builder.Create(SString(path.c_str())));
  auto root = std::make_unique<SPackFolder>();
  root->name = "App";
  auto file = std::make_unique<SPackFile>();
  file->name = "big.bin";
  const std::string zeros(size, '\0');
  SMemoryStream data(zeros.data(), static_cast<int64_t>(zeros.size()));
  EXPECT_TRUE(builder.AddFile(file.get(), &data, nullptr));
  file->datalen = statedLength;
  root->AddChild(std::move(file));
  SFileSet set;
  set.code = "bomb";
  set.SetRoot(std::move(root));
  EXPECT_TRUE(builder.Finish(set));
  return path;
}

TEST(PkaToolTest, OutputBeyondTheStatedLengthFailsAndNamesTheEntry) {
  testutil::ScratchDir dir;
  // 10 << 20 is 10485760 zero bytes stated as 1 byte. Zeros compress so well that the archive
  // stays under 100 KiB.
  const std::string archive = BuildUnderstatedArchive(dir, 10 << 20, 1);
  EXPECT_LT(fs::file_size(archive), 100u << 10);

  Outcome verified = RunTool({"verify", archive});
  EXPECT_EQ(verified.status, 1);
  EXPECT_NE(verified.out.find("FAILED App/big.bin"), std::string::npos) << verified.out;

  Outcome extracted = RunTool({"extract", archive, dir.Join("out")});
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("\"App/big.bin\" unpacks to more bytes"), std::string::npos)
      << extracted.err;
  EXPECT_FALSE(testutil::FileExists(dir.Join("out/App/big.bin")));
  // Only the folder was made; no temporary or partial file stands beside it.
  EXPECT_TRUE(fs::is_empty(dir.Join("out/App")));
}

#if !defined(_WIN32)
// Extraction never leaves the target: a link standing in it, where the
// archive has a folder or a file, is not followed.
TEST(PkaToolTest, ExtractFollowsNoLinkInTheTarget) {
  struct Case {
    const char* what;
    const char* link;        // below the target
    const char* pointsTo;    // below "elsewhere"
  };
  // An empty pointsTo makes the link point at the elsewhere folder itself.
  const Case cases[] = {
      {"the root folder is a link", "App", ""},
      {"a subfolder is a link", "App/bin", ""},
      {"a dangling link at the root", "App", "missing"},
      {"a dangling link at a subfolder", "App/bin/deep", "gone"},
      {"a file is a link", "App/readme.txt", "victim.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::ScratchDir dir;
    MakeProduct(dir);
    const std::string archive = dir.Join("app.pka");
    ASSERT_EQ(RunTool(PackArgs(dir, archive)).status, 0);
    dir.WriteFile("elsewhere/victim.txt", "untouched");
    // Real folders above the link.
    const fs::path link = dir.Join(std::string("target/") + c.link);
    // Only the link's parent folders are created, so the link sits exactly where extraction would
    // write.
    fs::create_directories(link.parent_path());
    fs::create_symlink(dir.Join(std::string("elsewhere/") + c.pointsTo),
                       link);

    Outcome extracted = RunTool({"extract", archive, dir.Join("target")});
    EXPECT_EQ(extracted.status, 1);
    // The error names the path where the link stands.
    EXPECT_NE(extracted.err.find(c.link), std::string::npos) << extracted.err;
    // Nothing appeared outside the target, and nothing there changed.
    std::vector<std::string> names;
    // Everything found under elsewhere must be victim.txt alone.
    for (const auto& item : fs::recursive_directory_iterator(dir.Join("elsewhere"))) {
      names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(testutil::ReadFile(dir.Join("elsewhere/victim.txt")), "untouched");
  }
}
#endif

TEST(PkaToolTest, ErrorsNameTheCauseAndSetTheStatus) {
  testutil::ScratchDir dir;
  MakeProduct(dir);
  const std::string archive = dir.Join("app.pka");
  ASSERT_EQ(RunTool(PackArgs(dir, archive)).status, 0);
  dir.WriteFile("junk.pka", "not an archive at all");
#if !defined(_WIN32)
  // Names that Windows cannot hold (and no archive may carry).
  dir.WriteFile("odd/App/we:ird", "x");
#endif
  dir.WriteFile("taken/App/readme.txt", "already here");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string inErr;
  };
  // Status 2 marks a command line that cannot be understood, and 1 a failure of the command
  // itself. --bogus is reported even though -o is also missing, because Parse runs before the
  // required check. release with --threads 257 fails before product.txt, which does not exist, is
  // read, because ReadThreadsOption runs before the handler. desc with --optional before any
  // archive is refused by the handler itself.
  const std::vector<Case> cases = {
      {{"frobnicate"}, 2, "frobnicate"},
      {{"pack", dir.Join("App"), "-o", dir.Join("x.pka"), "--code", "a", "--name", "A"}, 2, "--version"},
      {{"pack", dir.Join("App"), "-o", dir.Join("x.pka"), "--code", "a", "--name", "A", "--version",
        "1.0", "--format", "4"},
       2, "\"4\""},
      {{"pack", dir.Join("App"), "--bogus"}, 2, "--bogus"},
      // Thread counts: a whole number from 1 to 256.
      {{"pack", dir.Join("App"), "-o", dir.Join("x.pka"), "--code", "a", "--name", "A", "--version",
        "1.0", "--threads", "0"},
       2, "--threads takes a number from 1 to 256, not \"0\""},
      {{"pack", dir.Join("App"), "-o", dir.Join("x.pka"), "--code", "a", "--name", "A", "--version",
        "1.0", "--threads=2x"},
       2, "not \"2x\""},
      {{"release", dir.Join("product.txt"), "--out", dir.Join("out"), "--threads", "257"},
       2, "not \"257\""},
      {{"pack", dir.Join("nothing"), "-o", dir.Join("x.pka"), "--code", "a", "--name", "A",
        "--version", "1.0"},
       1, "nothing"},
#if !defined(_WIN32)
      {{"pack", dir.Join("odd/App"), "-o", dir.Join("x.pka"), "--code", "a", "--name", "A",
        "--version", "1.0"},
       1, "we:ird"},
#endif
      {{"list", dir.Join("junk.pka")}, 1, "junk.pka"},
      {{"verify", dir.Join("missing.pka")}, 1, "missing.pka"},
      {{"extract", archive, dir.Join("taken")}, 1, "readme.txt"},
      {{"extract", archive}, 2, "extract"},
      {{"list", archive, archive}, 2, "list"},
      {{"list", "--brief=yes", archive}, 2, "--brief=yes"},
      {{"pack", dir.Join("App"), "-o"}, 2, "\"-o\" needs a value"},
      {{"desc", "--code", "p", "--name", "P", "--version", "1.0"}, 2, "\"-o\" is required"},
      {{"desc", "-o", dir.Join("p.desc"), "--code", "p", "--name", "P", "--version", "1.0",
        "--optional", archive},
       2, "desc"},
  };
  for (const Case& c : cases) {
    Outcome o = RunTool(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << o.err;
    EXPECT_NE(o.err.find(c.inErr), std::string::npos) << o.err;
  }
  // No failing pack left an archive, and the failed extract into taken overwrote nothing.
  EXPECT_FALSE(testutil::FileExists(dir.Join("x.pka")));
  EXPECT_EQ(testutil::ReadFile(dir.Join("taken/App/readme.txt")), "already here");

  // Help succeeds with status 0 even though none of the required options or positionals are given.
  for (const char* command : {"pack", "list", "verify", "extract", "desc"}) {
    Outcome help = RunTool({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("pkatool ") + command), std::string::npos) << command;
  }
}

TEST(PkaToolTest, DescNamesTheArchivesFilesets) {
  testutil::ScratchDir dir;
  MakeProduct(dir);
  const std::string app = dir.Join("app.pka");
  ASSERT_EQ(RunTool(PackArgs(dir, app)).status, 0);
  auto docsArgs = PackArgs(dir, dir.Join("docs.pka"));
  // Replace the --code and --name values. The quotes in the name come out as %22 in the
  // description.
  docsArgs[5] = "docs";
  docsArgs[7] = "Docs \"extra\"";
  ASSERT_EQ(RunTool(docsArgs).status, 0);

  // --optional, --default and --grp follow docs.pka, and the expected output shows them on that
  // fileset only. Each fileset keeps its archive's version 1.5 while the product carries 2.10.
  Outcome o = RunTool({"desc", "-o", dir.Join("p.desc"), "--code", "app", "--name", "The App",
                   "--version", "2.10", "--install-name", "App Suite", "--internet", "no", app,
                   dir.Join("docs.pka"), "--optional", "--default", "--grp", "Extras\\Docs"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Lines end in CRLF, and each fileset is indented by one tab inside the product element.
  EXPECT_EQ(testutil::ReadFile(dir.Join("p.desc")),
            "\xEF\xBB\xBF<product code=\"app\" name=\"The App\" version=\"2.10\" install_name=\"App Suite\" "
            "internet=\"no\">\r\n"
            "\t<fileset code=\"app\" name=\"The App\" version=\"1.5\">\r\n"
            "\t</fileset>\r\n"
            "\t<fileset code=\"docs\" name=\"Docs %22extra%22\" version=\"1.5\" optional default "
            "grp=\"Extras\\Docs\">\r\n"
            "\t</fileset>\r\n"
            "</product>\r\n");
}

}  // namespace
