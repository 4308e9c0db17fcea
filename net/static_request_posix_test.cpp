// Fetching the files of a static repository: a real lighttpd serving a
// folder, and a scripted server for the answers a folder server does not
// give (a server error, a body cut short).
#include "net/static_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "framework/ui/text/text_ui_for_test.h"
#include "net/http_test_support_for_test.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/lighttpd_for_test.h"
#include "net/repository_sources.h"
#include "net/scripted_server_for_test.h"

namespace {

// Each test gets its own session, so every fetch uses the session's default stall, proxy and agent
// settings.
class StaticRequestTest : public testing::Test {
 protected:
  ScopedTextUi m_ui;
  SNetSession m_session;
};

TEST_F(StaticRequestTest, OnlyAWholeAnswerOfTheFileCountsAndFailuresSayWhetherAMirrorMayHelp) {
  // The test fails with a hint, rather than being skipped, when lighttpd is not executable there.
  ASSERT_EQ(0, access(nettest::LighttpdFolder::kProgram, X_OK))
      << "lighttpd is missing: scripts/setup.sh installs it";
  nettest::LighttpdFolder folder;
  folder.WriteFile("repo/products/demo.lst", "<product code=\"demo\">\r\n</product>\r\n");
  folder.WriteFile("repo/archives/demo-1.0.sig", "signed");
  ASSERT_TRUE(folder.Start());
  const std::string base = "http://127.0.0.1:" + std::to_string(folder.port()) + "/repo/";
  // Used only as the port of the "no server" case, where the connection finds no listener.
  const uint16_t closed = nettest::FreeLoopbackPort();
  ASSERT_NE(0, closed);

  // Both scripted cases fetch the same URL and differ only in which answer they get. The second
  // answer announces 100 bytes but sends 5, which makes Finished record kBodyRefused.
  nettest::ScriptedServer failing({{{"HTTP/1.0 503 Service Unavailable\r\n\r\nbusy"}},
                                   {{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort"}}});
  ASSERT_TRUE(failing.ok());
  const std::string scripted = failing.base() + "/repo/";

  struct Case {
    const char* what;
    std::string url;
    std::string body;
    SStaticRequest::Failure failure;
    bool mirrorMayHelp;
    std::string phrase;  // in the error text
  };
  // Every failing case expects empty text, because GetToString clears `destination` unless the
  // whole body arrived.
  const Case cases[] = {
      {"the file", base + "products/demo.lst", "<product code=\"demo\">\r\n</product>\r\n",
       SStaticRequest::kNoFailure, false, ""},
      {"a missing file", base + "archives/none.idx", "", SStaticRequest::kNotFound, false,
       "answered \"404 Not Found\" for " + base + "archives/none.idx"},
      // Redirects are not followed: the repository's URL is the one named.
      {"a folder without its slash", base + "archives", "", SStaticRequest::kRefused, false,
       "answered \"301 Moved Permanently\""},
      {"no server", "http://127.0.0.1:" + std::to_string(closed) + "/repo/products/demo.lst", "",
       SStaticRequest::kUnreachable, true, ""},
      {"a server error", scripted + "products/demo.lst", "", SStaticRequest::kServerError, true,
       "answered \"503 Service Unavailable\""},
      {"a body cut short", scripted + "products/demo.lst", "", SStaticRequest::kBodyRefused, true,
       "did not arrive whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh request for each case, so no failure, range or received count carries over.
    SStaticRequest request(m_session);
    std::string text;
    // The 1 MiB cap is far above every body here, so the sink never cuts one.
    EXPECT_EQ(request.GetToString(c.url.c_str(), "Getting", &text, 1 << 20),
              c.failure == SStaticRequest::kNoFailure);
    EXPECT_EQ(request.failure(), c.failure);
    EXPECT_EQ(text, c.body);
    EXPECT_EQ(request.MirrorMayHelp(), c.mirrorMayHelp);
    const std::string error = request.ErrorText().c_str();
    // An empty phrase is found at position 0, so for those cases only the next check applies.
    EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
    // ErrorText returns an empty string exactly for kNoFailure.
    EXPECT_EQ(error.empty(), c.failure == SStaticRequest::kNoFailure) << error;
  }
}

// Entries are split by spaces and tabs, and "#…" names the archive. In these inputs the two bases
// ending in "/" are static and the one naming a script is not. Blank input gives no entries.
TEST(RepositorySourcesTest, ReadsMirrorsInOrderAndTellsStaticTreesFromServers) {
  const auto sources = ParseRepositorySources(
      "  https://cdn.example.org/acme/#acme-2.1 http://pkg.example.org/package.pl#acme-2.1\t"
      "https://u:p@backup.example.net/acme/ ");
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_STREQ(sources[0].base.c_str(), "https://cdn.example.org/acme/");
  EXPECT_STREQ(sources[0].archive.c_str(), "acme-2.1");
  EXPECT_TRUE(sources[0].isStatic);
  EXPECT_STREQ(sources[1].base.c_str(), "http://pkg.example.org/package.pl");
  EXPECT_FALSE(sources[1].isStatic);
  EXPECT_STREQ(sources[2].archive.c_str(), "");
  EXPECT_TRUE(sources[2].isStatic);
  EXPECT_TRUE(ParseRepositorySources(" ").empty());
  // Joins the base and the relative path with no slash added or dropped.
  EXPECT_STREQ(StaticFileUrl("https://cdn.example.org/acme/", "archives/acme-2.1.idx").c_str(),
               "https://cdn.example.org/acme/archives/acme-2.1.idx");
}

// A failure is remembered per base URL; other bases are unaffected.
TEST(RepositorySourcesTest, TheSessionRemembersWhichRepositoriesFailed) {
  SNetSession session;
  EXPECT_FALSE(session.RepositoryFailed("https://cdn.example.org/acme/"));
  session.NoteRepositoryFailed("https://cdn.example.org/acme/");
  EXPECT_TRUE(session.RepositoryFailed("https://cdn.example.org/acme/"));
  EXPECT_FALSE(session.RepositoryFailed("https://backup.example.net/acme/"));
}

}  // namespace
