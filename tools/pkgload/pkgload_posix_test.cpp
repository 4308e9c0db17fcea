// pkgload against the package server on a loopback port (every item listed,
// every fetch verified, a damaged record counted), and its exchange against
// scripted replies that break one rule each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/byte_sink.h"
#include "net/package_frame.h"
#include "packlist/file_set.h"
#include "packlist/pack_entry.h"
#include "install/static_index.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/scripted_server_for_test.h"
#include "tests/test_util.h"
#include "tools/pkgload/latency_stats.h"
#include "tools/pkgload/load_run.h"
#include "tools/pkgload/package_exchange.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkgload/pkgload.h"
#include "tools/pkgload/product_items.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/pkgserver/repository.h"

namespace pkgload {
namespace {

using pkgserver::testing_support::PackArchive;
using pkgserver::testing_support::RandomBytes;

constexpr int kTimeoutMs = 10000;

class LoadAgainstServerTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir.WriteFile("src/App/readme.txt", "hello\n");
    m_dir.WriteFile("src/App/bin/data.bin", RandomBytes(200000, 3));
    m_dir.WriteFile("src/App/bin/text.txt", std::string(50000, 'x'));
    m_dir.WriteFile("src/App/empty.txt", "");
    m_dir.WriteFile("src/Tools/100% done.txt", "done\n");
    PackArchive(m_dir, "src/App", "main", "demo", "Demo");
    PackArchive(m_dir, "src/Tools", "tools", "demotools", "Tools");
    m_dir.WriteFile("repo/products/demo.txt",
                    "code: demo\nname: Demo\nversion: 1.0\narchive: main\narchive: tools optional\n");
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(m_repository.Load(m_dir.Join("repo"), &warnings, &error)) << error;
    m_server = std::make_unique<pkgserver::SPackageServer>(&m_repository, 4242);
    m_log = std::make_unique<pkgserver::SRequestLog>(&m_logText);
    m_daemon = std::make_unique<pkgserver::SHttpDaemon>(m_server.get(), pkgserver::SDaemonOptions(),
                                                        m_log.get());
    ASSERT_TRUE(m_daemon->Start(&error)) << error;
    const std::string url = "http://127.0.0.1:" + std::to_string(m_daemon->port()) +
                            "/tollan/cgi-bin/package.pl";
    ASSERT_TRUE(ParseServerUrl(url, &m_address, &error)) << error;
  }
  void TearDown() override {
    if (m_daemon) m_daemon->Stop();
  }

  std::vector<SLoadItem> ListItems() {
    std::string list;
    SStringSink sink(&list);
    SExchangeResult result;
    EXPECT_TRUE(PostPackageCommand(m_address, 7, BuildFileListPayload("demo"), &sink, kTimeoutMs,
                                   &result))
        << result.error;
    std::vector<SLoadItem> items;
    int filesets = 0;
    std::string error;
    EXPECT_TRUE(CollectProductItems(list, &items, &filesets, &error)) << error;
    EXPECT_EQ(filesets, 2);
    return items;
  }

  testutil::ScratchDir m_dir;
  pkgserver::SRepository m_repository;
  std::unique_ptr<pkgserver::SPackageServer> m_server;
  std::ostringstream m_logText;
  std::unique_ptr<pkgserver::SRequestLog> m_log;
  std::unique_ptr<pkgserver::SHttpDaemon> m_daemon;
  SServerAddress m_address;
};

TEST_F(LoadAgainstServerTest, ListsEveryFileOfEveryFilesetUnderItsArchiveAndKey) {
  std::set<std::pair<std::string, std::string>> found;
  for (const SLoadItem& item : ListItems()) found.emplace(item.archive, item.key);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"main", "/App/bin/data.bin"}, {"main", "/App/bin/text.txt"}, {"main", "/App/empty.txt"},
      {"main", "/App/readme.txt"},   {"tools", "/Tools/100%25 done.txt"},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(LoadAgainstServerTest, EveryFetchOfEveryClientVerifies) {
  SLoadPlan plan;
  plan.server = m_address;
  plan.items = ListItems();
  plan.clients = 3;
  plan.fetchesPerClient = 7;
  plan.timeoutMs = kTimeoutMs;
  const SLoadReport report = RunLoad(plan);
  EXPECT_EQ(report.requests, 21u);
  EXPECT_EQ(report.errors, 0u);
  EXPECT_TRUE(report.faults.empty()) << report.faults[0].first;
  EXPECT_EQ(report.latenciesMs.size(), 21u);
  // Every item reached the server, each on its own connection.
  size_t fetches = 0;
  for (size_t at = 0; (at = m_logText.str().find("cmd=2 ", at)) != std::string::npos; ++at) {
    ++fetches;
  }
  EXPECT_EQ(fetches, 21u);
}

TEST_F(LoadAgainstServerTest, ARecordDamagedInTheArchiveIsCountedAndNamed) {
  const std::vector<SLoadItem> items = ListItems();
  // The server reads records at each request: damage one byte in the middle
  // of data.bin's record.
  const std::string archive = m_dir.Join("repo/archives/main.pka");
  SFileSet fileset;
  ASSERT_TRUE(fileset.ReadArchiveFileSet(SString::FromView(archive)));
  const auto* record = dynamic_cast<SPackFile*>(fileset.FindByPath({"App", "bin", "data.bin"}));
  ASSERT_NE(record, nullptr);
  std::string bytes = testutil::ReadFile(archive);
  const size_t at = static_cast<size_t>(record->datapos + record->cdatalen / 2);
  ASSERT_LT(at, bytes.size());
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

  SLoadPlan plan;
  plan.server = m_address;
  plan.items = items;
  plan.clients = 2;
  plan.fetchesPerClient = static_cast<int>(items.size());
  plan.timeoutMs = kTimeoutMs;
  const SLoadReport report = RunLoad(plan);
  EXPECT_EQ(report.requests, 2 * items.size());
  EXPECT_EQ(report.errors, 2u);
  ASSERT_EQ(report.faults.size(), 1u);
  EXPECT_EQ(report.faults[0].first, "main /App/bin/data.bin: the reply payload does not verify");
  EXPECT_EQ(report.faults[0].second, 2u);
}

// The reply body the server would send: result line, zero byte, frame.
std::string ReplyBody(const std::string& line, const std::string& payload) {
  return line + std::string(1, '\0') + EncodePackageFrame(payload, RandomSaltValue);
}

std::string HttpReply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: x-varnholt/package\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(PackageExchangeTest, SendsTheInstallersRequestAndTakesAGoodReply) {
  nettest::ScriptedServer server({{{HttpReply(ReplyBody("0 OK", "abc"))}}});
  ASSERT_TRUE(server.ok());
  SServerAddress address;
  std::string error;
  ASSERT_TRUE(ParseServerUrl(server.base() + "/tollan/cgi-bin/package.pl#main", &address, &error))
      << error;
  std::string payload;
  SStringSink sink(&payload);
  SExchangeResult result;
  ASSERT_TRUE(PostPackageCommand(address, 0x01020304, BuildFetchItemPayload("main", "/App/a"),
                                 &sink, kTimeoutMs, &result))
      << result.error;
  EXPECT_EQ(payload, "abc");
  EXPECT_EQ(result.resultLine, "0 OK");

  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  const size_t headerEnd = request.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  const std::string head = request.substr(0, headerEnd + 2);
  const std::string body = request.substr(headerEnd + 4);
  EXPECT_EQ(head.rfind("POST /tollan/cgi-bin/package.pl HTTP/1.0\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nhost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nContent-Type: x-varnholt/package\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos)
      << head;
  // The body is the token, then a frame of the command.
  ASSERT_GT(body.size(), 4u);
  EXPECT_EQ(body.substr(0, 4), std::string("\x01\x02\x03\x04", 4));
  std::string command;
  ASSERT_TRUE(DecodePackageFrame(std::string_view(body).substr(4), &command));
  EXPECT_EQ(command, BuildFetchItemPayload("main", "/App/a"));
}

TEST(PackageExchangeTest, RepliesThatBreakARuleFailWithTheirReason) {
  std::string badChecksum = ReplyBody("0 OK", "abcdef");
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 0x10);
  const std::string good = ReplyBody("0 OK", "abcdef");
  const struct {
    const char* name;
    std::string reply;
    std::string error;
  } cases[] = {
      {"HTTP fault", "HTTP/1.0 500 Internal Server Error\r\n\r\n", "HTTP 500"},
      {"not HTTP", "garbage\r\n\r\n", "the reply is not HTTP"},
      {"cut header", "HTTP/1.0 200 OK\r\nContent-", "the connection closed inside the HTTP header"},
      {"failed command", HttpReply(ReplyBody("404 no such file", "")),
       "result \"404 no such file\""},
      {"no result line", HttpReply("0 OK"), "the reply has no result line"},
      {"long result line", HttpReply(std::string(2000, '0')),
       "the result line runs past 1024 bytes"},
      // "0 OK", its zero byte and six of the frame header's eight bytes.
      {"frame cut in its header", HttpReply(good.substr(0, 11)), "reply frame: short frame"},
      // Cut later, the last four bytes pass for a checksum that cannot match.
      {"frame cut in its payload", HttpReply(good.substr(0, good.size() - 2)),
       "reply frame: bad frame checksum"},
      {"bad frame checksum", HttpReply(badChecksum), "reply frame: bad frame checksum"},
      {"short body", "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(good.size() + 5) +
                         "\r\n\r\n" + good,
       "the body has " + std::to_string(good.size()) + " bytes, Content-Length says " +
           std::to_string(good.size() + 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScriptedServer server({{{c.reply}}});
    ASSERT_TRUE(server.ok());
    SServerAddress address;
    std::string error;
    ASSERT_TRUE(ParseServerUrl(server.base() + "/p", &address, &error)) << error;
    std::string payload;
    SStringSink sink(&payload);
    SExchangeResult result;
    EXPECT_FALSE(PostPackageCommand(address, 0, BuildHandshakePayload(), &sink, kTimeoutMs,
                                    &result));
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(PackageExchangeTest, AServerThatNeverAnswersTimesOut) {
  nettest::ScriptedServer server({{{}, /*holdOpen=*/true}});
  ASSERT_TRUE(server.ok());
  SServerAddress address;
  std::string error;
  ASSERT_TRUE(ParseServerUrl(server.base() + "/p", &address, &error)) << error;
  SNullSink sink;
  SExchangeResult result;
  EXPECT_FALSE(PostPackageCommand(address, 0, BuildHandshakePayload(), &sink, 200, &result));
  EXPECT_EQ(result.error, "receive timed out");
}

TEST(ServerUrlTest, TakesHostPortAndPathAndRefusesTheRest) {
  SServerAddress address;
  std::string error;
  ASSERT_TRUE(ParseServerUrl("http://127.0.0.1:8080/tollan/cgi-bin/package.pl#main", &address,
                             &error));
  EXPECT_EQ(address.host, "127.0.0.1");
  EXPECT_EQ(address.port, 8080);
  EXPECT_EQ(address.address, 0x7F000001u);
  EXPECT_EQ(address.path, "/tollan/cgi-bin/package.pl");
  ASSERT_TRUE(ParseServerUrl("HTTP://127.0.0.1", &address, &error));
  EXPECT_EQ(address.port, 80);
  EXPECT_EQ(address.path, "/");

  for (const char* url : {"ftp://127.0.0.1/", "http://user:secret@127.0.0.1/", "http://127.0.0.1:0/",
                          "http://127.0.0.1:65536/", "http://127.0.0.1:80a/", "http:///p",
                          "http://127.0.0.1/a b", "http://127.0.0.1/a\r\nX: y"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(ParseServerUrl(url, &address, &error));
  }
}

TEST(LatencyStatsTest, NearestRankPercentiles) {
  std::vector<double> values;
  for (int i = 1; i <= 200; ++i) values.push_back(i);
  EXPECT_EQ(Percentile(values, 50), 100);
  EXPECT_EQ(Percentile(values, 99), 198);
  EXPECT_EQ(Percentile(values, 100), 200);
  EXPECT_EQ(Percentile({7}, 99), 7);
  EXPECT_EQ(Percentile({}, 50), 0);
}

}  // namespace
}  // namespace pkgload

namespace {

// A static repository that a real lighttpd serves: every item of every
// client verifies; an item tampered with is counted and named.
TEST(StaticLoadTest, EveryItemVerifiesAndATamperedOneIsNamed) {
  ASSERT_EQ(0, access(nettest::LighttpdFolder::kProgram, X_OK))
      << "lighttpd is missing: scripts/setup.sh installs it";
  testutil::ScratchDir dir;
  dir.WriteFile("src/App/a.txt", std::string(3000, 'a'));
  dir.WriteFile("src/App/b/c.bin", pkgserver::testing_support::RandomBytes(50000, 7));
  dir.WriteFile("src/product.txt", "code: demo\nname: Demo\nversion: 1.0\nfileset: demo App\n");
  nettest::LighttpdFolder folder;
  std::ostringstream out, err;
  ASSERT_EQ(pkatool::Run({"release", dir.Join("src/product.txt"), "--out", dir.Join("out"),
                          "--static", "--server", "http://127.0.0.1:1/repo/"},
                         out, err),
            0)
      << err.str();
  std::filesystem::copy(dir.Join("out/static"), folder.root() + "/repo",
                        std::filesystem::copy_options::recursive);
  ASSERT_TRUE(folder.Start());
  const std::string url = "http://127.0.0.1:" + std::to_string(folder.port()) + "/repo/";

  std::ostringstream loadOut, loadErr;
  EXPECT_EQ(pkgload::Run({"--url", url, "--product", "demo", "--clients", "4", "--fetches", "6"},
                         loadOut, loadErr),
            0)
      << loadErr.str();
  EXPECT_NE(loadOut.str().find("list: 2 items in 1 filesets"), std::string::npos) << loadOut.str();
  EXPECT_NE(loadOut.str().find("requests: 24\nerrors: 0\n"), std::string::npos) << loadOut.str();

  // Other bytes of the same length under the name of c.bin's item.
  SStaticIndex index;
  ASSERT_TRUE(ParseStaticIndex(testutil::ReadFile(folder.root() + "/repo/archives/demo-1.0.idx"),
                               &index));
  for (const SStaticItem& item : index.items) {
    if (item.pathKey != "/App/b/c.bin") continue;
    const std::string path = folder.root() + "/repo/" + StaticItemPath(item.name);
    std::string bytes = testutil::ReadFile(path);
    bytes[bytes.size() / 2] ^= 1;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::ostringstream badOut, badErr;
  EXPECT_EQ(pkgload::Run({"--url", url, "--product", "demo", "--clients", "2", "--fetches", "2"},
                         badOut, badErr),
            1);
  EXPECT_NE(badOut.str().find("errors: 2\n"), std::string::npos) << badOut.str();
  EXPECT_NE(badErr.str().find("demo-1.0 /App/b/c.bin: "), std::string::npos) << badErr.str();
}

}  // namespace
