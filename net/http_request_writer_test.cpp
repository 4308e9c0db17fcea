/*
 * Tests the request writer in four ways. URL and form bytes must not add lines to the request
 * line. Headers and content types that would break lines are dropped. The Host line leaves out
 * only the https port 443. HttpRequestPath joins directory and file. The table-driven tests run
 * each case under SCOPED_TRACE so a failure names its input.
 */
#include "net/http_request_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The copy goes by length, so comparisons see every byte of the SString.
std::string Str(const SString& s) { return std::string(s.c_str(), s.GetLength()); }

// Nothing from the URL or the form may add a line to the request: bytes
// that would end or split the request line are percent-encoded in the
// target, and the status texts show the same encoded path.
TEST(HttpRequestWriterTest, RequestTargetNeverHoldsBlanksOrLineBreaks) {
  struct Case {
    const char* url;
    bool post;
    std::vector<SHttpHeader> form;
    const char* requestLine;
  };
  // The cases put CR LF, blanks, a tab, DEL and other control bytes in the path. They also check
  // that a fragment vanishes, that a '%' stays as it is, and that an unescaped form has its CR LF
  // and blank encoded only when it becomes the query.
  const Case cases[] = {
      {"http://h/pkg.pl\r\nX-Injected: yes", false, {}, "GET /pkg.pl%0D%0AX-Injected:%20yes HTTP/1.0"},
      {"http://h/a b/c\td#frag ment", false, {}, "GET /a%20b/c%09d HTTP/1.0"},
      {"http://h/\x7f\x01/\x1f", false, {}, "GET /%7F%01/%1F HTTP/1.0"},
      {"http://h/%41/x", false, {}, "GET /%41/x HTTP/1.0"},
      {"http://h/q", false, {{"a", "1\r\nX: y"}, {"b c", "2"}}, "GET /q?a=1%0D%0AX:%20y&b%20c=2 HTTP/1.0"},
      // A POST form goes in the body, where Content-Length bounds it.
      {"http://h/q", true, {{"a", "1 2"}}, "POST /q HTTP/1.0"},
      {"http://h", false, {}, "GET / HTTP/1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.url)));
    SUrl url(c.url);
    ASSERT_TRUE(url.IsValid());
    SHttpRequestParts parts;
    parts.post = c.post;
    parts.path = HttpRequestPath(url);
    parts.formText = HttpFormText(c.form);
    parts.hostName = "h";
    std::string head = HttpRequestHead(parts);
    // This is asserted first so the request line taken below really ends at a CR LF.
    ASSERT_NE(std::string::npos, head.find("\r\n"));
    EXPECT_EQ(c.requestLine, head.substr(0, head.find("\r\n")));
  }
}

TEST(HttpRequestWriterTest, HeadersThatWouldBreakLinesAreLeftOut) {
  // Only X-Good survives: "Bad Name" holds a blank, "Bad:Name" a colon, "" is empty, X-Nul's value
  // holds a NUL, and the other two hold CR or LF.
  const std::vector<SHttpHeader> headers = {
      {"X-Good", "v a l"},
      {"X-Bad", "v\r\nX-Injected: 1"},
      {"X-Lf", "v\n"},
      {"Bad Name", "v"},
      {"Bad:Name", "v"},
      {"", "v"},
      {SString("X-Nul", 5), SString("a\0b", 3)},
  };
  SHttpRequestParts parts;
  parts.post = true;
  parts.path = "/p";
  parts.hostName = "h";
  parts.port = 81;
  parts.headers = &headers;
  parts.userAgent = "UA/1";
  parts.hasBody = true;
  // This content type holds CR LF, so the tail must fall back to "text/plain" instead of writing
  // it.
  parts.bodyContentType = "text/x\r\nX-Injected: 2";
  parts.bodyLength = 3;
  // Port 81 without https shows in the Host line, and the User-Agent line follows the kept header
  // because no surviving header names user-agent.
  EXPECT_EQ("POST /p HTTP/1.0\r\nhost: h:81\r\nX-Good: v a l\r\nUser-Agent: UA/1\r\n", HttpRequestHead(parts));
  EXPECT_EQ("Content-Type: text/plain\r\nContent-Length: 3\r\n\r\n", HttpRequestTail(parts));
}

// The Host line names the port except where it is the https scheme's own.
TEST(HttpRequestWriterTest, HostLineLeavesOutTheHttpsPort) {
  struct Case {
    bool https;
    uint16_t port;
    const char* hostLine;
  };
  const Case cases[] = {
      {true, 443, "host: h\r\n"},
      {true, 8443, "host: h:8443\r\n"},
      {false, 80, "host: h:80\r\n"},
      {false, 443, "host: h:443\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.https << " " << c.port);
    SHttpRequestParts parts;
    parts.path = "/";
    parts.hostName = "h";
    parts.port = c.port;
    parts.https = c.https;
    const std::string head = HttpRequestHead(parts);
    // This skips past the request line's CR LF; the host line is then cut up to and including its
    // own CR LF.
    const size_t line = head.find("\r\n") + 2;
    EXPECT_EQ(c.hostLine, head.substr(line, head.find("\r\n", line) + 2 - line));
  }
}

TEST(HttpRequestWriterTest, PathOfUrlParts) {
  // The anchor "#top" never reaches the path, and a bare host gives "/".
  const char* cases[][2] = {
      {"http://h/a/b/c.txt#top", "/a/b/c.txt"},
      {"http://h/x", "/x"},
      {"http://h", "/"},
      {"http://h/a/b/", "/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(c[1], Str(HttpRequestPath(SUrl(c[0]))));
  }
}

}  // namespace
