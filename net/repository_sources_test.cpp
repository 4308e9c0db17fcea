// The URLs of a static repository's files, the same on every platform.
#include "net/repository_sources.h"

#include <gtest/gtest.h>

namespace {

TEST(StaticFileUrlTest, TheSlashesOfTheFilesPathStayTheUrlsOwn) {
  const struct {
    const char* relative;
    const char* url;
  } cases[] = {
      {"products/acme.lst", "https://cdn.example.org/acme/products/acme.lst"},
      {"archives/acme-2.1.idx", "https://cdn.example.org/acme/archives/acme-2.1.idx"},
      {"items/9a/9a0b", "https://cdn.example.org/acme/items/9a/9a0b"},
      // A name's other characters are escaped, a backslash too: it never
      // becomes a separator of the URL.
      {"products/a b#c.lst", "https://cdn.example.org/acme/products/a%20b%23c.lst"},
      {"archives/a\\b.sig", "https://cdn.example.org/acme/archives/a%5Cb.sig"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(StaticFileUrl("https://cdn.example.org/acme/", c.relative).c_str(), c.url)
        << c.relative;
  }
}

}  // namespace
