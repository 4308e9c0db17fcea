// The product steps against package servers on loopback: the list when it
// comes, and otherwise the one text the run shows as the reason; the
// exchanges of a run go through that run's network session, with its user
// agent, and the closing command ends that session's chain.
#include "app/run/product_steps.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/passes/run_steps_for_test.h"
#include "framework/ui/text/text_ui_for_test.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/package_frame.h"
#include "net/socket.h"
#include "net/scripted_server_for_test.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/pkgserver/repository.h"

namespace {

class ProductStepsTest : public testing::Test {
 protected:
  // Each Fetch makes a run state, so each talks in a session of its own.
  void TearDown() override {
    if (m_daemon) m_daemon->Stop();
  }

  // Serves a repository of the product "demo" with the package server;
  // answers its URL.
  std::string Serve() {
    m_dir.WriteFile("src/Demo/readme.txt", "hello");
    pkgserver::testing_support::PackArchive(m_dir, "src/Demo", "demo", "demo", "Demo");
    m_dir.WriteFile("repo/products/demo.txt",
                    "code: demo\nname: Demo\nversion: 1.0\narchive: demo\n");
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(m_repository.Load(m_dir.Join("repo"), &warnings, &error)) << error;
    m_server = std::make_unique<pkgserver::SPackageServer>(&m_repository, 4242);
    m_log = std::make_unique<pkgserver::SRequestLog>(&m_logText);
    m_daemon = std::make_unique<pkgserver::SHttpDaemon>(m_server.get(),
                                                        pkgserver::SDaemonOptions(), m_log.get());
    EXPECT_TRUE(m_daemon->Start(&error)) << error;
    return "http://127.0.0.1:" + std::to_string(m_daemon->port()) + "/tollan/cgi-bin/package.pl";
  }

  SResult Fetch(const std::string& url, const char* product, std::string* text) {
    SRunState state;
    state.server.productCode = product;
    state.server.clientIdentification = "Updater demo/1.0 (Test)";
    SProductRunSteps steps;
    return steps.FetchList(state, SString(url.c_str()), text);
  }

  ScopedTextUi m_ui;
  testutil::ScratchDir m_dir;
  pkgserver::SRepository m_repository;
  std::unique_ptr<pkgserver::SPackageServer> m_server;
  std::ostringstream m_logText;
  std::unique_ptr<pkgserver::SRequestLog> m_log;
  std::unique_ptr<pkgserver::SHttpDaemon> m_daemon;
};

// The list of a product the server has arrives; a product it does not have
// is refused in the server's own words, which are the failure's text.
TEST_F(ProductStepsTest, AListComesOrTheServersRefusalIsTheReason) {
  const std::string url = Serve();
  std::string text;
  const SResult fetched = Fetch(url, "demo", &text);
  ASSERT_EQ(OutcomeOf(fetched), "ok") << fetched.error().c_str();
  EXPECT_NE(text.find("code=\"demo\""), std::string::npos) << text;

  const SResult refused = Fetch(url, "other", &text);
  EXPECT_EQ(OutcomeOf(refused), "failed");
  EXPECT_STREQ(refused.error().c_str(), "no such product");
  EXPECT_TRUE(text.empty());
}

// Replies no package server sends: the reason is the connection's error,
// else that the reply came damaged; a result line without words and no
// error gives no text (the run then says only that it could not connect).
TEST_F(ProductStepsTest, AFailedFetchNamesTheConnectionsErrorOrTheDamagedReply) {
  auto http = [](const std::string& body) { return "HTTP/1.0 200 OK\r\n\r\n" + body; };
  auto reply = [&](const std::string& line, const std::string& payload) {
    return http(line + std::string(1, '\0') + EncodePackageFrame(payload, RandomSaltValue));
  };
  std::string value;
  AppendUInt32BE(0x01020304, &value);
  std::string wrongMarker = EncodePackageFrame("list", RandomSaltValue);
  wrongMarker[5] ^= 0x40;  // a header byte after the salt
  struct Case {
    const char* name;
    std::string reply;
    int reason;  // string id of the expected text; 0: no text
  } cases[] = {
      {"cut short", reply("0 OK", std::string(100, 'x')).substr(0, 60), kStrReplyDamaged},
      {"frame that is no frame", http(std::string("0 OK") + '\0' + wrongMarker),
       kStrWriteIncomingFailed},
      {"refusal without words", reply("404", ""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScriptedServer server({{{reply("0 OK", value)}}, {{c.reply}}});
    ASSERT_TRUE(server.ok());
    std::string text;
    const SResult result = Fetch(server.base(), "demo", &text);
    EXPECT_EQ(OutcomeOf(result), "failed");
    EXPECT_STREQ(result.error().c_str(), c.reason == 0 ? "" : SString(c.reason).c_str());
    EXPECT_TRUE(text.empty());
  }
}

using nettest::ScriptedServer;

std::string ReplyBody(const std::string& line, const std::string& payload) {
  return line + std::string(1, '\0') + EncodePackageFrame(payload, RandomSaltValue);
}

std::string HttpReply(const std::string& body) { return "HTTP/1.0 200 OK\r\n\r\n" + body; }

std::string HandshakeReply() {
  std::string value;
  AppendUInt32BE(0x01020304, &value);
  return HttpReply(ReplyBody("0 OK", value));
}

// The command number a recorded request carries (0 when it carries none).
uint32_t CommandOf(const std::string& request) {
  const size_t at = request.find("\r\n\r\n");
  const std::string body = at == std::string::npos ? std::string() : request.substr(at + 4);
  std::string payload;
  SPackageCommand command;
  if (body.size() <= 4 || !DecodePackageFrame(body.substr(4), &payload) ||
      ParsePackageCommand(payload, &command) != PackageCommandStatus::kOk) {
    return 0;
  }
  return command.number;
}

SRunState RunOf(const char* identification) {
  SRunState state;
  state.server.productCode = "demo";
  state.server.clientIdentification = identification;
  return state;
}

// A run's list fetch shakes hands in the run's session, names the run's
// client, and EndSession closes that chain; a later run (a new state) has a
// session of its own, so it shakes hands again.
TEST(ProductStepsSessionTest, EachRunTalksToTheServerInItsOwnSession) {
  ScopedTextUi ui;
  ScriptedServer server({{{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "first list"))}},
                         {{HttpReply(ReplyBody("0 OK", ""))}},
                         {{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "second list"))}},
                         {{HttpReply(ReplyBody("0 OK", ""))}}});
  ASSERT_TRUE(server.ok());
  const SString url = (server.base() + SPackageRequest::kDefaultServerPath).c_str();
  SProductRunSteps steps;
  for (const char* identification : {"Demo DEMO/1.0 (Testix 1.0)", "Demo DEMO/2.0 (Testix 1.0)"}) {
    SCOPED_TRACE(identification);
    const SRunState state = RunOf(identification);
    std::string text;
    const SResult fetched = steps.FetchList(state, url, &text);
    ASSERT_EQ(OutcomeOf(fetched), "ok") << fetched.error().c_str();
    steps.EndSession();
  }
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  std::vector<uint32_t> commands;
  for (const std::string& r : requests) commands.push_back(CommandOf(r));
  const std::vector<uint32_t> expected = {kPackageCommandHandshake, kPackageCommandFileList,
                                          kPackageCommandEndChain,  kPackageCommandHandshake,
                                          kPackageCommandFileList,  kPackageCommandEndChain};
  EXPECT_EQ(commands, expected);
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string agent = i < 3 ? "Demo DEMO/1.0 (Testix 1.0)" : "Demo DEMO/2.0 (Testix 1.0)";
    EXPECT_NE(requests[i].find("\r\nUser-Agent: " + agent + "\r\n"), std::string::npos)
        << requests[i];
  }
}

}  // namespace

namespace {

// The publisher's release metadata comes from a real web server with a
// plain GET: a file it has arrives whole, one it does not have is missing
// (the end of the new roots), and a server that cannot be reached is a
// failure that names why - never taken for "no such file".
TEST(ProductStepsMetadataTest, AMetadataFileComesIsMissingOrFails) {
  ScopedTextUi ui;
  nettest::LighttpdFolder web;
  web.WriteFile("acme/metadata/timestamp.json", "{\"signed\": {}}");
  ASSERT_TRUE(web.Start()) << "lighttpd is installed by scripts/setup.sh";
  const std::string base = "http://127.0.0.1:" + std::to_string(web.port()) + "/acme/";
  uint16_t closedPort = 0;
  {
    SSocketHandle listener = ListenOnLoopback(&closedPort);
    ASSERT_NE(listener, kNoSocket);
    SocketCalls().close(listener);
  }
  struct Case {
    const char* name;
    std::string url;
    SMetadataFetcher::Got got;
    std::string text;
  } cases[] = {
      {"a file it has", base + "metadata/timestamp.json", SMetadataFetcher::Got::kFile,
       "{\"signed\": {}}"},
      {"a file it does not have", base + "metadata/2.root.json",
       SMetadataFetcher::Got::kMissing, ""},
      {"a server that cannot be reached",
       "http://127.0.0.1:" + std::to_string(closedPort) + "/acme/metadata/timestamp.json",
       SMetadataFetcher::Got::kFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRunState state;
    SProductRunSteps steps;
    std::string text = "left over";
    SString why;
    EXPECT_EQ(steps.FetchMetadata(state, SString(c.url.c_str()), &text, &why), c.got);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(why.IsEmpty(), c.got == SMetadataFetcher::Got::kFile) << why.c_str();
  }
}

}  // namespace
