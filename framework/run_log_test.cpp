// The run log: timestamped lines appended to the named file, the first
// error marked, line breaks kept inside their line, and a log that cannot
// be opened changes nothing else.
#include "framework/run_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(testutil::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RunLogTest, AppendsTimestampedLinesAndMarksTheFirstError) {
  testutil::ScratchDir dir;
  const std::string path = dir.WriteFile("run.log", "an earlier run\n");
  ASSERT_TRUE(OpenRunLog(SString(path.c_str())));
  RunLog("placed a.txt (5 bytes)");
  RunLogError("Failed to rename file \"b\".");
  RunLogError("a consequence");
  RunLog("two\nlines");
  CloseRunLog();
  RunLog("after closing");  // goes nowhere
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "an earlier run");
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*))");
  const char* texts[] = {"placed a.txt (5 bytes)", "first error: Failed to rename file \"b\".",
                         "error: a consequence", "two lines"};
  for (size_t i = 0; i < 4; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i + 1], match, stamp)) << lines[i + 1];
    EXPECT_EQ(match[1].str(), texts[i]);
  }
}

TEST(RunLogTest, ALogThatCannotBeOpenedIsNoLog) {
  testutil::ScratchDir dir;
  EXPECT_FALSE(OpenRunLog(SString(dir.Join("missing/folder/run.log").c_str())));
  EXPECT_FALSE(RunLogIsOpen());
  RunLog("nothing happens");
}

}  // namespace
