// Lists and signed manifests from a list of mirrors: real lighttpd folder
// servers as static repositories, a closed port, and a scripted package
// server that answers with a server error.
#include "net/repository_fetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "framework/run_log.h"
#include "framework/ui/text/text_ui_for_test.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/package_frame.h"
#include "net/lighttpd_for_test.h"
#include "net/scripted_server_for_test.h"
#include "tests/test_util.h"

namespace {

const char kList[] = "<product code=\"demo\">\r\n</product>\r\n";

class RepositoryFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(nettest::LighttpdFolder::kProgram, X_OK))
        << "lighttpd is missing: scripts/setup.sh installs it";
    m_good.WriteFile("repo/products/demo.lst", kList);
    m_good.WriteFile("repo/archives/demo-1.0.sig", "signed manifest\n");
    ASSERT_TRUE(m_good.Start());
    ASSERT_TRUE(OpenRunLog(m_dir.Join("run.log").c_str()));
  }
  void TearDown() override { CloseRunLog(); }

  std::string Good() const { return "http://127.0.0.1:" + std::to_string(m_good.port()) + "/repo/"; }
  static std::string Closed() {
    return "http://127.0.0.1:" + std::to_string(nettest::FreeLoopbackPort()) + "/repo/";
  }
  std::string Log() const { return testutil::ReadFile(m_dir.Join("run.log")); }

  ScopedTextUi m_ui;
  testutil::ScratchDir m_dir;
  nettest::LighttpdFolder m_good;
  SNetSession m_session;
};

TEST_F(RepositoryFetchTest, MovesOnPastMirrorsThatFailAndRemembersThemForTheRun) {
  const std::string refused = Closed();
  nettest::ScriptedServer busy({{{"HTTP/1.0 503 Service Unavailable\r\n\r\n"}},
                                {{"HTTP/1.0 503 Service Unavailable\r\n\r\n"}}});
  ASSERT_TRUE(busy.ok());
  const std::string server = busy.base() + "/tollan/cgi-bin/package.pl";
  const std::string mirrors = refused + " " + server + " " + Good();
  SPackageRequest request(m_session);
  SRepositoryFetch fetch(m_session, request);
  std::string text;
  ASSERT_TRUE(fetch.Fetch(mirrors.c_str(), SRepositoryFetch::kProductList, "demo", &text, 1 << 20))
      << fetch.error().c_str();
  EXPECT_EQ(text, kList);
  // Each switch is logged with the repository and why it failed.
  const std::string log = Log();
  EXPECT_NE(log.find("the repository " + refused + " failed"), std::string::npos) << log;
  EXPECT_NE(log.find("the repository " + server + " failed"), std::string::npos) << log;
  EXPECT_TRUE(m_session.RepositoryFailed(refused.c_str()));
  EXPECT_TRUE(m_session.RepositoryFailed(server.c_str()));

  // For the rest of the run the working one is asked first: the signed
  // manifest comes without another failure (each source's own archive).
  const std::string sources = refused + "#demo-1.0 " + server + "#demo-1.0 " + Good() + "#demo-1.0";
  ASSERT_TRUE(fetch.Fetch(sources.c_str(), SRepositoryFetch::kSignedManifest, "other", &text,
                          1 << 20))
      << fetch.error().c_str();
  EXPECT_EQ(text, "signed manifest\n");
  EXPECT_EQ(Log(), log);
}

TEST_F(RepositoryFetchTest, AMissingFileIsNamedAndAllFailingSaysSo) {
  struct Case {
    const char* what;
    std::string sources;
    std::string phrase;
    std::string absent;
  };
  const std::string missing = Good() + "products/none.lst";
  const Case cases[] = {
      // The mirrors carry one release: a file missing from one is an error
      // of the repository, named, and no other is asked.
      {"a missing list", Good() + " " + Closed(), "answered \"404 Not Found\" for " + missing,
       "none of"},
      {"all down", Closed() + " " + Closed(), "none of the 2 repositories could be used; the last failed: ",
       "404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SNetSession session;
    SPackageRequest request(session);
    SRepositoryFetch fetch(session, request);
    std::string text;
    EXPECT_FALSE(fetch.Fetch(c.sources.c_str(), SRepositoryFetch::kProductList, "none", &text, 1 << 20));
    EXPECT_TRUE(text.empty());
    const std::string error = fetch.error().c_str();
    EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
    EXPECT_EQ(error.find(c.absent), std::string::npos) << error;
  }
}

// The manifest with patches is asked for on the chance that the release has
// one: a server that does not know the request, or has none, answers so and
// stays a good repository for the rest of the run; the mirror behind it is
// not asked, as the mirrors carry the same release.
TEST_F(RepositoryFetchTest, AServerWithoutPatchManifestsStaysAGoodRepository) {
  auto reply = [](const std::string& line, const std::string& payload) {
    return nettest::Exchange{{"HTTP/1.0 200 OK\r\n\r\n" + line + std::string(1, '\0') +
                              EncodePackageFrame(payload, RandomSaltValue)}};
  };
  std::string value;
  AppendUInt32BE(0x01020304, &value);
  const struct {
    const char* what;
    std::string line;
  } cases[] = {{"an older server", "501 unknown command 5"}, {"a release without", "404 no signature"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nettest::ScriptedServer older({reply("0 OK", value), reply(c.line, "")});
    ASSERT_TRUE(older.ok());
    const std::string server = older.base() + "/tollan/cgi-bin/package.pl";
    SNetSession session;
    SPackageRequest request(session);
    SRepositoryFetch fetch(session, request);
    std::string text;
    const std::string logBefore = Log();
    EXPECT_FALSE(fetch.Fetch((server + "#demo-1.0 " + Good() + "#demo-1.0").c_str(),
                             SRepositoryFetch::kPatchManifest, "demo-1.0", &text, 1 << 20));
    EXPECT_FALSE(session.RepositoryFailed(server.c_str()));
    EXPECT_EQ(Log(), logBefore);
    EXPECT_EQ(older.requests().size(), 2u);
  }
}

}  // namespace
