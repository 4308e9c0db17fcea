/*
 * Table-driven checks of SplitToolOptions and ParseToolNumber against a fixed list of known names
 * and the range 0 to 65535.
 */
#include "framework/tool_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolOptionsTest, SplitsKnownOptionsAndRefusesTheRest) {
  // Only these two names are accepted; "--bind" and a bare "port" show the refusals.
  const std::vector<std::string> known = {"--port", "--repo"};
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool help;
    std::vector<std::string> pairs;  // "name=value"
    const char* error;
  } cases[] = {
      {{}, true, false, {}, ""},
      {{"--port", "80", "--repo=/srv"}, true, false, {"--port=80", "--repo=/srv"}, ""},
      {{"--repo=a=b"}, true, false, {"--repo=a=b"}, ""},
      {{"-h", "--port", "1"}, true, true, {"--port=1"}, ""},
      {{"--port"}, false, false, {}, "--port needs a value"},
      {{"--bind", "x"}, false, false, {}, "unknown option --bind"},
      {{"--bind=x"}, false, false, {}, "unknown option --bind=x"},
      {{"port", "1"}, false, false, {}, "unknown option port"},
  };
  for (const Case& c : cases) {
    std::vector<SToolOption> options;
    bool help = false;
    std::string error;
    EXPECT_EQ(SplitToolOptions(c.args, known, &options, &help, &error), c.ok);
    EXPECT_EQ(help, c.help);
    EXPECT_EQ(error, c.error);
    std::vector<std::string> pairs;
    for (const SToolOption& o : options) pairs.push_back(o.name + "=" + o.value);
    // Options pushed before a failing argument stay in the vector, so the pairs are compared only
    // when the split succeeds.
    if (c.ok) {
      EXPECT_EQ(pairs, c.pairs);
    }
  }
}

// "1234567890" is refused by its length before the range is checked, while "65536" passes the
// length and fails the range.
TEST(ToolOptionsTest, NumbersStayInTheirRange) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  } cases[] = {
      {"0", true, 0},     {"65535", true, 65535}, {"65536", false, 0}, {"", false, 0},
      {"-1", false, 0},   {"1x", false, 0},       {" 1", false, 0},    {"1234567890", false, 0},
  };
  for (const Case& c : cases) {
    // A value no case expects, so a success that stored nothing would show in the comparison.
    long value = -7;
    EXPECT_EQ(ParseToolNumber(c.text, 0, 65535, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
