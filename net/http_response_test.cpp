/*
 * Tests SHttpResponse by feeding each response whole, cut once at every position, and one byte at
 * a time. After each feed it checks the state, status, reason, content length and type, body
 * bytes, Basic challenge and header values. One test pins the header bound with headers of exact
 * sizes, fed in one block and in 1000-byte blocks. Another checks that Reset forgets a parsed
 * response before the next one is read. FeedCut turns cut positions into blocks and gathers as
 * body every byte Feed leaves untaken after the header completes.
 */
#include "net/http_response.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Challenge = SHttpResponse::Challenge;

// kStillReading means all bytes went in without the header completing or becoming invalid.
enum class End { kComplete, kInvalid, kStillReading };

struct Outcome {
  End end;
  std::string body;  // the bytes Feed did not take as header
};

// Feeds `text` cut into pieces at `cuts` (ascending positions).
Outcome FeedCut(SHttpResponse* response, const std::string& text, const std::vector<size_t>& cuts) {
  // Reset comes first so the state from any earlier feeding cannot leak into this outcome.
  response->Reset();
  Outcome outcome{End::kStillReading, ""};
  size_t from = 0;
  // The text's length is added as the last end, so bytes after the final cut form the last block,
  // and with no cuts the whole text goes in one block.
  std::vector<size_t> ends = cuts;
  ends.push_back(text.size());
  for (size_t to : ends) {
    // A position below the previous one is skipped so no block gets a negative count.
    if (to < from) continue;
    int taken = response->Feed(text.data() + from, static_cast<int>(to - from));
    EXPECT_GE(taken, 0);
    // Feed may take no more than the block it was given.
    EXPECT_LE(static_cast<size_t>(taken), to - from);
    // Once the header is complete, the untaken rest of this block and all later blocks, where Feed
    // takes 0, are body.
    if (response->HeaderComplete()) outcome.body.append(text, from + taken, to - from - taken);
    from = to;
  }
  if (response->HeaderComplete()) outcome.end = End::kComplete;
  if (response->IsInvalid()) outcome.end = End::kInvalid;
  return outcome;
}

// Each case holds the expected values after all bytes are fed. In headers, an empty list of values
// means the name must be absent.
struct ResponseCase {
  const char* name;
  std::string text;
  End end;
  int32_t status;
  const char* reason;
  int32_t contentLength;
  const char* contentType;
  std::string body;
  Challenge challenge;
  std::vector<std::pair<const char*, std::vector<std::string>>> headers;  // name -> values
};

TEST(HttpResponseTest, ReadsResponsesHoweverTheyAreCut) {
  // The cases cover two-word and blank-padded reasons, a body holding its own blank line, and
  // lower-case or empty headers. They also cover a missing code, repeated and malformed header
  // lines, and Basic challenges in several places.
  const ResponseCase cases[] = {
      {"status line, headers and body", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nbody",
       End::kComplete, 200, "OK", 4, "text/plain", "body", Challenge::kNone,
       {{"content-type", {"text/plain"}}, {"CONTENT-LENGTH", {"4"}}}},
      {"HTTP/1.1, blanks around the reason", "HTTP/1.1 200  Fine  \r\n\r\n", End::kComplete, 200, "Fine", -1, "",
       "", Challenge::kNone, {}},
      {"404 with a reason of two words", "HTTP/1.0 404 Not Found\r\n\r\nmissing", End::kComplete, 404, "Not Found",
       -1, "", "missing", Challenge::kNone, {}},
      {"the body may hold a blank line too", "HTTP/1.0 200 OK\r\n\r\n\r\n\r\nx", End::kComplete, 200, "OK", -1, "",
       "\r\n\r\nx", Challenge::kNone, {}},
      {"lower-case http is not a header", "http/1.0 200 OK\r\n\r\nbody", End::kInvalid, 200, "", -1, "", "",
       Challenge::kNone, {}},
      {"an empty header is not a header", "\r\n\r\nbody", End::kInvalid, 200, "", -1, "", "", Challenge::kNone, {}},
      {"no blank line yet", "HTTP/1.0 500 Oops\r\nX: y\r\n", End::kStillReading, 200, "", -1, "", "",
       Challenge::kNone, {}},
      {"status line without a code", "HTTP/1.0\r\n\r\nz", End::kComplete, 200, "", -1, "", "z", Challenge::kNone, {}},
      {"first content length and first non-empty type count",
       "HTTP/1.0 200 OK\r\ncontent-length: 3\r\nContent-Length: 9\r\nContent-Type:\r\ncontent-type: a/b\r\n"
       "Content-Type: c/d\r\n\r\nxyz",
       End::kComplete, 200, "OK", 3, "a/b", "xyz", Challenge::kNone,
       {{"content-length", {"3", "9"}}, {"content-type", {"", "a/b", "c/d"}}}},
      {"a content length without digits is none", "HTTP/1.0 200 OK\r\nContent-Length: many\r\n\r\n", End::kComplete,
       200, "OK", -1, "", "", Challenge::kNone, {}},
      {"a content length takes its leading digits", "HTTP/1.0 200 OK\r\nContent-Length:  12 bytes\r\n\r\n",
       End::kComplete, 200, "OK", 12, "", "", Challenge::kNone, {}},
      {"lines without a name are skipped, bare LF ends a line",
       "HTTP/1.0 200 OK\n:x\nnocolon\nA : b \n\r\n\r\nq", End::kComplete, 200, "OK", -1, "", "q", Challenge::kNone,
       {{"a", {"b"}}, {"nocolon", {}}, {"", {}}}},
      {"repeated headers in arrival order", "HTTP/1.0 200 OK\r\nSet: 1\r\nOther: x\r\nSET:  2 \r\n\r\n",
       End::kComplete, 200, "OK", -1, "", "", Challenge::kNone, {{"set", {"1", "2"}}, {"missing", {}}}},
      {"Basic after Digest in one value",
       "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", Basic realm=\"r\"\r\n\r\nno",
       End::kComplete, 401, "Unauthorized", -1, "", "no", Challenge::kServerBasic, {}},
      {"Basic in a second header, any case",
       "HTTP/1.0 401 No\r\nWWW-Authenticate: Digest realm=\"r\"\r\nwww-authenticate: bAsIc\r\n\r\n", End::kComplete,
       401, "No", -1, "", "", Challenge::kServerBasic, {}},
      {"Digest only", "HTTP/1.0 401 No\r\nWWW-Authenticate: Digest realm=\"r\"\r\n\r\n", End::kComplete, 401, "No",
       -1, "", "", Challenge::kNone, {}},
      {"a proxy's Basic challenge",
       "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: BASIC realm=x\r\n\r\n", End::kComplete,
       407, "Proxy Authentication Required", -1, "", "", Challenge::kProxyBasic, {}},
      {"a 407 answered by the server header offers nothing",
       "HTTP/1.0 407 Proxy\r\nWWW-Authenticate: Basic\r\n\r\n", End::kComplete, 407, "Proxy", -1, "", "",
       Challenge::kNone, {}},
      {"a 200 with a challenge header offers nothing", "HTTP/1.0 200 OK\r\nWWW-Authenticate: Basic\r\n\r\n",
       End::kComplete, 200, "OK", -1, "", "", Challenge::kNone, {}},
  };
  for (const ResponseCase& c : cases) {
    // Whole, cut once at every position, and one byte at a time: the header
    // end may fall anywhere across blocks.
    std::vector<std::vector<size_t>> cuts = {{}};
    // One cut at each inner position puts a block boundary everywhere, including between the two
    // CR LF pairs of the blank line.
    for (size_t at = 1; at < c.text.size(); ++at) cuts.push_back({at});
    std::vector<size_t> everyByte;
    for (size_t at = 1; at < c.text.size(); ++at) everyByte.push_back(at);
    // All positions in a single list make every block one byte long.
    cuts.push_back(everyByte);
    for (const std::vector<size_t>& cut : cuts) {
      std::string label = c.name;
      label += cut.empty() ? " / whole" : cut.size() == 1 ? " / cut at " : " / every byte";
      if (cut.size() == 1) label += std::to_string(cut[0]);
      SCOPED_TRACE(label);
      SHttpResponse response;
      Outcome outcome = FeedCut(&response, c.text, cut);
      // This is asserted so a wrong state stops this cut before the value checks run on it.
      ASSERT_EQ(c.end, outcome.end);
      EXPECT_EQ(c.status, response.StatusCode());
      EXPECT_STREQ(c.reason, response.Reason());
      EXPECT_EQ(c.contentLength, response.ContentLength());
      EXPECT_STREQ(c.contentType, response.ContentType());
      EXPECT_EQ(c.body, outcome.body);
      EXPECT_EQ(c.challenge, response.BasicChallenge());
      for (const auto& [name, values] : c.headers) {
        std::vector<SString> got = response.HeaderValues(name);
        std::vector<std::string> gotText;
        // Values are copied by length, so an empty header value compares as "".
        for (const SString& v : got) gotText.emplace_back(v.c_str(), v.GetLength());
        EXPECT_EQ(values, gotText) << name;
      }
    }
  }
}

TEST(HttpResponseTest, HeaderIsBounded) {
  const size_t bound = SHttpResponse::kMaxHeaderBytes;
  // A header padded with filler lines to `total` bytes, blank line included.
  auto header = [](size_t total) {
    // The header text is exactly total bytes: this 20-byte prefix, total - 24 filler bytes and the
    // 4-byte blank line.
    std::string text = "HTTP/1.0 200 OK\r\nX: ";
    text.append(total - text.size() - 4, 'f');
    return text + "\r\n\r\n";
  };
  std::string endless = "HTTP/1.0 200 OK\r\n";
  while (endless.size() < 2 * bound) endless += "X-Filler: 0123456789abcdef\r\n";
  struct Case {
    const char* name;
    std::string text;
    End end;
    size_t taken;  // bytes taken as header
  };
  // At the bound the header completes with bound bytes taken. With bound + 2 the blank line has
  // not ended by byte bound + 1, so the response turns invalid there; bound + 1 itself would still
  // complete. The endless text also fails after bound + 1 bytes.
  const Case cases[] = {
      {"blank line at the bound", header(bound) + "b", End::kComplete, bound},
      {"blank line past the bound", header(bound + 2) + "b", End::kInvalid, bound + 1},
      {"a header that never ends", endless, End::kInvalid, bound + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With 1000-byte blocks, the blocks after the response turns invalid are taken as 0 bytes, so
    // the sum still stops at the failure.
    for (size_t block : {c.text.size(), size_t{1000}}) {
      SHttpResponse response;
      response.Reset();
      size_t taken = 0;
      for (size_t at = 0; at < c.text.size(); at += block) {
        size_t n = std::min(block, c.text.size() - at);
        taken += static_cast<size_t>(response.Feed(c.text.data() + at, static_cast<int>(n)));
      }
      EXPECT_EQ(c.end == End::kComplete, response.HeaderComplete());
      EXPECT_EQ(c.end == End::kInvalid, response.IsInvalid());
      EXPECT_EQ(c.taken, taken);
    }
  }
}

TEST(HttpResponseTest, ResetForgetsTheLastResponse) {
  SHttpResponse response;
  // The first response sets a status, length, type and Basic challenge, so Reset has something to
  // forget for each of them.
  const std::string first = "HTTP/1.0 401 No\r\nContent-Length: 5\r\nContent-Type: a/b\r\nWWW-Authenticate: Basic\r\n\r\n";
  response.Feed(first.data(), static_cast<int>(first.size()));
  ASSERT_EQ(Challenge::kServerBasic, response.BasicChallenge());
  response.Reset();
  EXPECT_TRUE(response.ReadingHeader());
  EXPECT_EQ(200, response.StatusCode());
  EXPECT_STREQ("", response.Reason());
  EXPECT_EQ(-1, response.ContentLength());
  EXPECT_STREQ("", response.ContentType());
  EXPECT_TRUE(response.HeaderValues("www-authenticate").empty());
  EXPECT_EQ(Challenge::kNone, response.BasicChallenge());
  const std::string second = "HTTP/1.0 200 OK\r\n\r\n";
  // The blank line ends this text, so Feed takes every byte as header.
  EXPECT_EQ(static_cast<int>(second.size()), response.Feed(second.data(), static_cast<int>(second.size())));
  EXPECT_TRUE(response.HeaderComplete());
}

}  // namespace
