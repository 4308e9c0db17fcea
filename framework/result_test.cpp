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

// Take() carries the inner outcome outwards without letting a later, inner
// text replace the first one, and a cancel stays a cancel.
TEST(ResultTest, TakeKeepsTheFirstErrorAndTheCancel) {
  const struct Case {
    const char* outer;  // nullptr: still ok; "" cancelled; else Fail(text)
    const char* inner;
    bool ok;
    bool cancelled;
    std::string error;
  } cases[] = {
      {nullptr, nullptr, true, false, ""},
      {nullptr, "cannot read", false, false, "cannot read"},
      {"disk full", "cannot read", false, false, "disk full"},
      {nullptr, "", false, true, ""},
      {"disk full", "", false, true, "disk full"},
      {"", "cannot read", false, true, "cannot read"},
  };
  for (const Case& c : cases) {
    auto make = [](const char* what) {
      if (what == nullptr) return SResult();
      if (*what == '\0') return SResult::Cancellation();
      return SResult::Failure(SString(what));
    };
    SResult outer = make(c.outer);
    outer.Take(make(c.inner));
    EXPECT_EQ(outer.ok(), c.ok) << (c.outer ? c.outer : "-") << " / " << (c.inner ? c.inner : "-");
    EXPECT_EQ(outer.cancelled(), c.cancelled) << (c.outer ? c.outer : "-");
    EXPECT_EQ(std::string(outer.error().c_str()), c.error);
  }
}

}  // namespace
