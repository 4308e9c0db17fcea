// Launch files: the 7 bytes, what a failed write leaves, and starting the
// product with its status texts.
#include "app/passes/launch_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/passes/pass_host_for_test.h"
#include "app/passes/run_steps_for_test.h"
#include "framework/file_faults_for_test.h"
#include "framework/file_spec.h"
#include "framework/run_log.h"
#include "string_ids.h"
#include "tests/test_util.h"

#if !defined(_WIN32)
#include <sys/stat.h>

#include <chrono>
#include <thread>
#endif

namespace {

std::string TemporaryFolder() {
  SFileSpec folder;
  EXPECT_TRUE(folder.GetSpecialFolder(SFileSpec::kTemporaryFolder));
  return folder.GetPath().c_str();
}

std::string LaunchFilePath(const char* code) {
  return TemporaryFolder() + "tollan_" + code + ".lch";
}

SDateTime NewYear2004() {
  SDateFields fields;
  fields.year = 2004;
  SDateTime date = 0;
  EXPECT_TRUE(FieldsToDateTime(fields, &date));
  return date;
}

TEST(LaunchFile, HoldsTheTimeBigEndianTheModeAndTwoEmptyTexts) {
  EXPECT_EQ(NewYear2004(), 3155760000u);
  struct Case {
    bool updated;
    char mode;
  } cases[] = {{false, 0}, {true, 1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteLaunchFile("ORVA", NewYear2004(), c.updated));
    EXPECT_EQ(testutil::ReadFile(LaunchFilePath("ORVA")),
              std::string("\xBC\x19\x13\x80", 4) + c.mode + std::string("\0\0", 2));
  }
  std::filesystem::remove(LaunchFilePath("ORVA"));
}

TEST(LaunchFile, RewritesAnEarlierFileAndLeavesNoScratchFile) {
  const std::string path = LaunchFilePath("REWRITE");
  const auto before = std::distance(std::filesystem::directory_iterator(TemporaryFolder()),
                                    std::filesystem::directory_iterator());
  ASSERT_TRUE(WriteLaunchFile("REWRITE", 1, false));
  ASSERT_TRUE(WriteLaunchFile("REWRITE", 0x01020304, true));
  EXPECT_EQ(testutil::ReadFile(path), std::string("\x01\x02\x03\x04\x01\0\0", 7));
  const auto after = std::distance(std::filesystem::directory_iterator(TemporaryFolder()),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(after, before + 1);  // the launch file, nothing else
  std::filesystem::remove(path);
}

// Whatever step fails, no launch file is left: not a partial one, and not
// the one from an earlier start either.
TEST(LaunchFile, AFailedWriteLeavesNoLaunchFile) {
  const std::string path = LaunchFilePath("FAIL");
  struct Case {
    SFileFaults::Operation op;
    int nth;
  } cases[] = {
      {SFileFaults::kOpenFile, 1},           {SFileFaults::kWriteFile, 1},
      {SFileFaults::kWriteFile, 2},          {SFileFaults::kCloseFile, 1},
      {SFileFaults::kReplaceWithNewFile, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteLaunchFile("FAIL", 7, false));
    const auto before = std::distance(std::filesystem::directory_iterator(TemporaryFolder()),
                                      std::filesystem::directory_iterator());
    {
      SFileFaults faults;
      faults.FailNth(c.op, c.nth);
      EXPECT_FALSE(WriteLaunchFile("FAIL", 8, true)) << c.op << " " << c.nth;
    }
    EXPECT_FALSE(testutil::FileExists(path)) << c.op << " " << c.nth;
    const auto after = std::distance(std::filesystem::directory_iterator(TemporaryFolder()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(after, before - 1) << "a scratch file was left; " << c.op << " " << c.nth;
  }
}

TEST(LaunchFile, CodesThatAreNoPlainNameAreRefused) {
  for (const char* code : {"", "../x", "a/b", "a\\b", "x:y"}) {
    EXPECT_FALSE(WriteLaunchFile(code, 1, false)) << code;
  }
}

TEST(LaunchFile, StartProductThatCannotStartSaysSo) {
  testutil::ScratchDir dir;
  SRunState state;
  state.product.code = "MISSING";
  state.product.installName = "Missing Product";
  SRecordingPassHost host;
  const SResult result =
      StartProduct(state, SFileSpec(dir.Join("no-such-program").c_str()), false, host);
  EXPECT_EQ(OutcomeOf(result), "failed");
  EXPECT_STREQ(result.error().c_str(), "Failed to start Missing Product.");
  ASSERT_EQ(host.statuses.size(), 2u);
  EXPECT_EQ(host.statuses[0].text, "Starting Missing Product...");
  EXPECT_FALSE(host.statuses[0].isError);
  EXPECT_EQ(host.statuses[1].text, "Failed to start Missing Product.");
  EXPECT_TRUE(host.statuses[1].isError);
  EXPECT_EQ(host.quits, 0);
  std::filesystem::remove(LaunchFilePath("MISSING"));
}

// The launch file only informs the product: when it cannot be written the
// product is still started (here a missing program, so the start itself
// fails), and the log says why there is no launch file.
TEST(LaunchFile, StartProductGoesOnWhenTheLaunchFileCannotBeWritten) {
  SRunState state;
  state.product.code = "NOFILE";
  state.product.installName = "No File";
  SRecordingPassHost host;
  testutil::ScratchDir dir;
  const std::string log = dir.Join("run.log");
  ASSERT_TRUE(OpenRunLog(SString(log.c_str())));
  SFileSpec program(dir.Join("program").c_str());
  {
    SFileFaults faults;
    faults.FailNth(SFileFaults::kWriteFile, 1);
    EXPECT_EQ(OutcomeOf(StartProduct(state, program, false, host)), "failed");
  }
  CloseRunLog();
  ASSERT_EQ(host.statuses.size(), 2u);
  EXPECT_EQ(host.statuses[0].text, "Starting No File...");
  EXPECT_EQ(host.statuses[1].text, "Failed to start No File.");
  EXPECT_NE(testutil::ReadFile(log).find("the launch file tollan_NOFILE.lch could not be "
                                         "written; No File is started without it"),
            std::string::npos)
      << testutil::ReadFile(log);
}

#if !defined(_WIN32)
// A link planted at the launch file's name in the shared temporary folder is
// replaced itself; the file it points at is not written through it.
TEST(LaunchFile, ALinkAtTheNameIsReplacedNotFollowed) {
  testutil::ScratchDir dir;
  const std::string victim = dir.WriteFile("victim", "keep me");
  const std::string path = LaunchFilePath("LINKED");
  std::filesystem::create_symlink(victim, path);
  ASSERT_TRUE(WriteLaunchFile("LINKED", 1, false));
  EXPECT_EQ(testutil::ReadFile(victim), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(testutil::ReadFile(path).size(), 7u);
  std::filesystem::remove(path);
}

// Another user took the launch file's name first (here with a folder, which
// no rename of a file can replace, as even an administrator's could not):
// the product starts all the same, and nothing is written into their item.
TEST(LaunchFile, ANameTakenByAnotherUserDoesNotKeepTheProductFromStarting) {
  testutil::ScratchDir dir;
  const std::string taken = LaunchFilePath("TAKEN");
  std::filesystem::remove_all(taken);
  std::filesystem::create_directory(taken);
  const std::string theirs = taken + "/theirs";
  { std::ofstream(theirs) << "theirs"; }
  const std::string out = dir.Join("started");
  const std::string script = dir.WriteFile("product", "#!/bin/sh\ntouch '" + out + "'\n");
  chmod(script.c_str(), 0755);
  SRunState state;
  state.product.code = "TAKEN";
  state.product.installName = "Taken Product";
  SRecordingPassHost host;
  EXPECT_EQ(OutcomeOf(StartProduct(state, SFileSpec(script.c_str()), false, host)), "ok");
  ASSERT_EQ(host.statuses.size(), 1u);
  EXPECT_EQ(host.statuses[0].text, "Starting Taken Product...");
  EXPECT_FALSE(host.statuses[0].isError);
  for (int i = 0; i < 1000 && !testutil::FileExists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(testutil::FileExists(out));
  EXPECT_EQ(testutil::ReadFile(theirs), "theirs");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(taken),
                          std::filesystem::directory_iterator()),
            1);
  std::filesystem::remove_all(taken);
}

TEST(LaunchFile, StartProductWritesTheFileThenStartsTheProgram) {
  testutil::ScratchDir dir;
  const std::string out = dir.Join("started");
  // The product sees the launch file already written when it starts.
  const std::string script =
      dir.WriteFile("product", "#!/bin/sh\nod -An -tx1 '" + LaunchFilePath("STARTED") + "' > '" +
                                   out + ".part'\nmv '" + out + ".part' '" + out + "'\n");
  chmod(script.c_str(), 0755);
  SRunState state;
  state.product.code = "STARTED";
  state.product.installName = "Started Product";
  SRecordingPassHost host;
  ASSERT_EQ(OutcomeOf(StartProduct(state, SFileSpec(script.c_str()), true, host)), "ok");
  ASSERT_EQ(host.statuses.size(), 1u);
  EXPECT_EQ(host.statuses[0].text, "Starting Started Product...");
  for (int i = 0; i < 1000 && !testutil::FileExists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string bytes = testutil::ReadFile(out);
  // The time (any), then mode 1 and the two zero bytes.
  EXPECT_NE(bytes.find(" 01 00 00"), std::string::npos) << bytes;
  std::filesystem::remove(LaunchFilePath("STARTED"));
}
#endif

}  // namespace
