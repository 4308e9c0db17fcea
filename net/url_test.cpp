#include "net/url.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/platform.h"

namespace {

struct ParseCase {
  const char* text;
  bool valid;
  const char* scheme;
  const char* hostPart;
  const char* directory;
  const char* file;
  const char* anchor;
  const char* recomposed;
};

TEST(SUrlTest, ParseSplitsAndRecomposes) {
  const ParseCase cases[] = {
      {"http://h/a/b/c.txt#top", true, "http", "h", "a/b", "c.txt", "top", "http://h/a/b/c.txt#top"},
      {"http://h", true, "http", "h", "", "", "", "http://h"},
      {"http://h/", true, "http", "h", "", "", "", "http://h"},
      {"HTTP://user:pw@h:8080/x", true, "HTTP", "user:pw@h:8080", "", "x", "", "HTTP://user:pw@h:8080/x"},
      // A query stays in the file part; the last "#" starts the anchor.
      {"http://h/cgi/p.pl?a=1#x#y", true, "http", "h", "cgi", "p.pl?a=1#x", "y", "http://h/cgi/p.pl?a=1#x#y"},
      // A directory with an empty file keeps its closing slash.
      {"http://h/a/b/", true, "http", "h", "a/b", "", "", "http://h/a/b/"},
      // An anchor without a file is not recomposed.
      {"http://h/a/#top", true, "http", "h", "a", "", "top", "http://h/a/"},
      {"http://h//x", true, "http", "h", "", "x", "", "http://h/x"},
      {"://h", false, "", "", "", "", "", ""},
      {"h/a/b", false, "", "", "", "", "", ""},
      {"", false, "", "", "", "", "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    SUrl url;
    EXPECT_EQ(c.valid, url.Parse(c.text));
    EXPECT_EQ(c.valid, url.IsValid());
    EXPECT_STREQ(c.scheme, url.Scheme());
    EXPECT_STREQ(c.hostPart, url.HostPart());
    EXPECT_STREQ(c.directory, url.Directory());
    EXPECT_STREQ(c.file, url.File());
    EXPECT_STREQ(c.anchor, url.Anchor());
    EXPECT_STREQ(c.recomposed, url.Text());
  }
}

// Bytes that would end or split a request line, and ports that would wrap
// or name no port, make the URL invalid; the path may hold such bytes (the
// request writer encodes them).
TEST(SUrlTest, RefusesLineBreakingBytesAndBadPorts) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"http://127.0.0.1\r\nX-Host: 1/pkg.pl", false},
      {"http://127.0.0.1\r\nX-Host: 1", false},
      {"http://h\x7f/", false},
      {"http://h\t/", false},
      {"http://h /", false},
      {"http://u:p w@h/", false},
      {"ht\ntp://h/", false},
      {"ht tp://h/", false},
      {"http://h:65535/", true},
      {"http://h:1/", true},
      {"http://h:080/", true},
      {"http://h:65536/", false},
      {"http://h:4294967376/", false},
      {"http://h:0/", false},
      {"http://h:00/", false},
      {"http://h:8a/", false},
      {"http://h:+80/", false},
      {"http://h:/", false},
      {"http://u:p@h/", true},
      {"http://u:p@h:81/", true},
      {"http://u:p@h:99999/", false},
      {"http://h/a b\r\nX: y", true},
      {"file:///C:/a%20b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    SUrl url;
    EXPECT_EQ(c.valid, url.Parse(c.text));
    EXPECT_EQ(c.valid, url.IsValid());
    if (!c.valid) {
      EXPECT_STREQ("", url.HostPart());
    }
  }
  // A text that the SString holds with a NUL inside it.
  EXPECT_FALSE(SUrl(SString("http://h\0x/", 11)).IsValid());
}

TEST(SUrlTest, SplitHostPart) {
  struct Case {
    const char* hostPart;
    bool ok;
    bool hasCredentials;
    const char* user;
    bool hasPassword;
    const char* password;
    const char* host;
    bool hasPort;
    uint16_t port;
  };
  const Case cases[] = {
      {"h", true, false, "", false, "", "h", false, 0},
      {"h:8080", true, false, "", false, "", "h", true, 8080},
      {"user:pa:ss@h:81", true, true, "user", true, "pa:ss", "h", true, 81},
      {"user@h", true, true, "user", false, "", "h", false, 0},
      {"a@b@h", true, true, "a", false, "", "b@h", false, 0},
      {":8080", true, false, "", false, "", ":8080", false, 0},
      {"u:p@", true, true, "u", true, "p", "", false, 0},
      {"h:65536", false, false, "", false, "", "", false, 0},
      {"h:0", false, false, "", false, "", "", false, 0},
      {"h:x", false, false, "", false, "", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostPart);
    SUrlAuthority a;
    ASSERT_EQ(c.ok, SUrl::SplitHostPart(c.hostPart, &a));
    if (!c.ok) continue;
    EXPECT_EQ(c.hasCredentials, a.hasCredentials);
    EXPECT_STREQ(c.user, a.user);
    EXPECT_EQ(c.hasPassword, a.hasPassword);
    EXPECT_STREQ(c.password, a.password);
    EXPECT_STREQ(c.host, a.host);
    EXPECT_EQ(c.hasPort, a.hasPort);
    EXPECT_EQ(c.port, a.port);
  }
}

TEST(SUrlTest, ParseReplacesEverythingAndSetPathKeepsHost) {
  SUrl url("http://a/b/c#d");
  EXPECT_FALSE(url.Parse("nothing"));
  EXPECT_STREQ("", url.HostPart());
  EXPECT_STREQ("", url.File());

  url.Parse("http://h:81/old/x");
  url.SetPath("/only");
  EXPECT_STREQ("", url.Directory());
  EXPECT_STREQ("only", url.File());
  EXPECT_STREQ("http://h:81/only", url.Text());
  url.SetPath("d/e.pka#arch");
  EXPECT_STREQ("http://h:81/d/e.pka#arch", url.Text());
}

TEST(SUrlTest, SchemesCompareWithoutCase) {
  EXPECT_TRUE(SUrl("HtTp://h").HasScheme(SUrl::HttpScheme()));
  EXPECT_TRUE(SUrl("FILE:///x").HasScheme(SUrl::FileScheme()));
  EXPECT_TRUE(SUrl("ftp://h").HasScheme(SUrl::FtpScheme()));
  EXPECT_FALSE(SUrl("https://h").HasScheme(SUrl::HttpScheme()));
}

TEST(SUrlTest, EscapeAndUnescapePaths) {
  const SString sep(kPathSeparator, 1);
  // Colon is kept, blank is not; the separator becomes "/".
  EXPECT_STREQ("D:/Program%20Files/x",
               SUrl::EscapePath(SString("D:") + sep + "Program Files" + sep + "x"));
  EXPECT_STREQ("a%23b%25c%C3%A9%7E$-_.+!*'()", SUrl::EscapePath("a#b%c\xC3\xA9~$-_.+!*'()"));
  // A decoded "/" is never turned into the separator; a trailing "%4" stays.
  EXPECT_STREQ("A/", SUrl::UnescapePath("%41%2f"));
  EXPECT_STREQ(SString("x") + sep + "y%4", SUrl::UnescapePath("x/y%4"));
  EXPECT_STREQ("%zz%", SUrl::UnescapePath("%zz%"));
  EXPECT_STREQ("\xFF", SUrl::UnescapePath("%Ff"));
}

TEST(SUrlTest, FileUrlRoundTrip) {
  const SString sep(kPathSeparator, 1);
#if defined(ORVA_WIN32)
  const SString root = "D:\\";
  const char* expected = "file:///D:/Program%20Files/x";
#else
  const SString root = "/";
  const char* expected = "file:///Program%20Files/x";
#endif
  SString path = root + "Program Files" + sep + "x";
  SUrl url = SUrl::FromFilePath(path);
  EXPECT_TRUE(url.IsValid());
  EXPECT_STREQ(expected, url.Text());
  EXPECT_STREQ(path, url.ToFilePath());
  // Parsing the text gives the same local path back.
  EXPECT_STREQ(path, SUrl(url.Text()).ToFilePath());

  // A folder gets its trailing separator in the URL; the way back joins
  // directory and file and so drops it again.
  SUrl folder = SUrl::FromFilePath(root + "a b", true);
  EXPECT_TRUE(folder.Text().EndsWith("a%20b/"));
  EXPECT_STREQ(root + "a b", folder.ToFilePath());

  SString odd = root + "q#1%" + sep + "\xE9.pka";
  EXPECT_STREQ(odd, SUrl(SUrl::FromFilePath(odd).Text()).ToFilePath());

  EXPECT_STREQ("", SUrl("http://h/a/b").ToFilePath());
}

TEST(SUrlTest, DetachedCopySharesNothing) {
  SUrl url("http://u:p@h/a/b#c");
  SUrl copy = url.Detached();
  EXPECT_STREQ(url.Text(), copy.Text());
  EXPECT_STREQ("c", copy.Anchor());
  EXPECT_FALSE(copy.HostPart().SharesBlockWith(url.HostPart()));
  EXPECT_FALSE(copy.Text().SharesBlockWith(url.Text()));
}

}  // namespace

namespace {

TEST(SUrlTest, TextWithoutCredentialsDropsUserAndPassword) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:secret@host:8080/a/b.pl#arch", "http://host:8080/a/b.pl#arch"},
      {"http://user@host/x", "http://host/x"},
      {"http://us:p@ss@host/x", "http://host/x"},  // an "@" in the password hides it too
      {"http://host/x", "http://host/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_STREQ(SUrl(c.url).TextWithoutCredentials().c_str(), c.shown);
  }
}

}  // namespace
