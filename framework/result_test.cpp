#include "framework/result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Each step is Fail(text), or Fail() for an empty optional. The first text
// stored is the one the user sees: a later failure clears the flag again but
// never replaces it.
TEST(ResultTest, FirstErrorTextWins) {
  const struct Case {
    std::vector<std::optional<std::string>> steps;
    bool ok;
    std::string error;
  } cases[] = {
      {{}, true, ""},
      {{"disk full"}, false, "disk full"},
      {{"disk full", "cannot rename"}, false, "disk full"},
      {{"disk full", std::nullopt, "cannot rename"}, false, "disk full"},
      {{std::nullopt}, false, ""},
      {{std::nullopt, "cannot rename"}, false, "cannot rename"},
      {{"", "cannot rename"}, false, "cannot rename"},
  };
  for (const Case& c : cases) {
    SResult result;
    for (const auto& step : c.steps) {
      if (step) {
        result.Fail(SString(step->c_str()));
      } else {
        result.Fail();
      }
    }
    EXPECT_EQ(result.ok(), c.ok) << c.steps.size() << " steps, expected " << c.error;
    EXPECT_EQ(std::string(result.error().c_str()), c.error);
  }
}

TEST(ResultTest, ResetStartsOver) {
  SResult result;
  result.Fail("first");
  result.Reset();
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.error().IsEmpty());
  result.Fail("second");
  EXPECT_EQ(std::string(result.error().c_str()), "second");
}

}  // namespace
