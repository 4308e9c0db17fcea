/*
 * Checks DocumentPathFromText against a table of bare paths, quoted paths with blanks, text after
 * a closing quote, an unclosed quote, surrounding blanks and line ends, and empty or empty-quoted
 * text.
 */
#include "framework/document_opener.h"

#include <gtest/gtest.h>

namespace {

TEST(DocumentOpenerTest, QuotingRule) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"/a/b.pkl", "/a/b.pkl"},
      {"\"/a/with blank.pkl\"", "/a/with blank.pkl"},
      {"\"/a/b.pkl\" --ignored \"/c.pkl\"", "/a/b.pkl"},  // only the quoted path
      {"\"/a/unclosed.pkl", "/a/unclosed.pkl"},
      {"/a/bare with blank.pkl", "/a/bare with blank.pkl"},  // the whole text
      {"  /a/b.pkl \r\n", "/a/b.pkl"},
      {"", ""},
      {"\"\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DocumentPathFromText(c.text), c.expected) << c.text;
}

}  // namespace
