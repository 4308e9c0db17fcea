// The standalone server picks up a new release without a restart, keeps
// serving what older lists named, and describes itself at "/" and
// "/metrics".
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_util.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/http_rules.h"
#include "tools/pkgserver/loopback_exchange_for_test.h"
#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/pkgserver/repository_source.h"
#include "tools/pkgserver/status_page.h"

namespace pkgserver {
namespace {

namespace fs = std::filesystem;
using testing_support::ParseReplyBody;
using testing_support::Request;

using testing_support::Exchange;

// Wraps the request body from Request in an HTTP/1.0 POST to the package path; Content-Length is
// the length of that wrapped body.
std::string Post(const std::string& payload) {
  const std::string body = Request(payload);
  return std::string("POST ") + kPackagePath + " HTTP/1.0\r\nContent-Type: " + kPackageContentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string BodyOf(const std::string& response) {
  // The first blank line ends the headers; the body starts four bytes after it.
  const size_t blank = response.find("\r\n\r\n");
  // A response without a header end gives an empty body, which fails the callers' starts-with and
  // find checks instead of throwing.
  return blank == std::string::npos ? std::string() : response.substr(blank + 4);
}

// Writes a manifest beside its final name and renames it into place, as a
// release does.
void PutManifest(const testutil::ScratchDir& dir, const std::string& text) {
  // The hidden name sits in the same folder, so the rename replaces demo.txt in one step and a
  // load sees either the old or the new manifest whole.
  dir.WriteFile("repo/products/.demo.txt.new", text);
  fs::rename(dir.Join("repo/products/.demo.txt.new"), dir.Join("repo/products/demo.txt"));
}

class ReloadTest : public testing::Test {
 protected:
  // Only version 1 is packed here; version 2's files wait on disk until ReleaseVersionTwo packs
  // them. The manifest text holds '&' so the page tests can check escaping.
  void SetUp() override {
    m_dir.WriteFile("v1/App/readme.txt", "version one\n");
    m_dir.WriteFile("v2/App/readme.txt", "version two, longer\n");
    m_dir.WriteFile("v2/App/new.txt", "new in two\n");
    testing_support::PackArchive(m_dir, "v1/App", "main-1.0", "main", "Main");
    m_dir.MakeDir("repo/products");
    PutManifest(m_dir, "code: demo\nname: Demo & Co\nversion: 1.0\narchive: main-1.0\n");
    m_repository = std::make_unique<SWatchedRepository>(
        m_dir.Join("repo"), [this](const std::string& line) { m_warnings.push_back(line); });
    std::string error;
    // A failed first load stops the test here, before any request runs.
    ASSERT_TRUE(m_repository->Load(&error)) << error;
    m_server = std::make_unique<SPackageServer>(m_repository.get(), 9);
  }

  // Calls the package server directly, without HTTP, so the tests see each SReply code and
  // payload.
  SReply Ask(const std::string& payload) { return m_server->Handle(Request(payload), "http://h/p"); }

  // Releases version 2: its archive first, then the manifest.
  void ReleaseVersionTwo() {
    // The archive is packed before the manifest is renamed in, so no load ever sees a list naming
    // an archive that is not yet there.
    testing_support::PackArchive(m_dir, "v2/App", "main-2.0", "main", "Main");
    PutManifest(m_dir, "code: demo\nname: Demo & Co\nversion: 2.0\narchive: main-2.0\n");
  }

  // Serves the status page and the metrics of this repository from `daemon`.
  void ServeStatus(SHttpDaemon* daemon, SRequestCounts* counts) {
    // The callback builds a fresh status for each page request. `holder` owns the repository
    // current at that moment, and `repository` points into it for the duration of the page.
    daemon->ServeStatus(counts, [this, counts]() {
      SServerStatus status;
      status.holder = m_repository->Current();
      status.repository = status.holder.get();
      status.counts = counts->Snapshot();
      // A fixed start time makes the page's "Serving since" text and the start-time metric known
      // in advance.
      status.startTime = 1765584000;  // 2025-12-13 00:00:00 UTC
      status.loads = m_repository->loadCount();
      return status;
    });
  }

  testutil::ScratchDir m_dir;
  std::vector<std::string> m_warnings;
  std::unique_ptr<SWatchedRepository> m_repository;
  std::unique_ptr<SPackageServer> m_server;
};

TEST_F(ReloadTest, ANewManifestIsServedWithoutARestart) {
  const SReply first = Ask(BuildFileListPayload("demo"));
  ASSERT_EQ(first.code, kResultOk);
  EXPECT_NE(first.payload.find("#main-1.0\""), std::string::npos);
  const std::shared_ptr<const SRepository> before = m_repository->Current();
  // With no file changed, asking again gives the same shared repository object and no extra load.
  EXPECT_EQ(m_repository->Current(), before);  // nothing changed: no load
  EXPECT_EQ(m_repository->loadCount(), 1u);

  ReleaseVersionTwo();
  // This request notices the renamed manifest and loads again; loadCount goes from 1 to 2 without
  // a Reload call.
  const SReply second = Ask(BuildFileListPayload("demo"));
  ASSERT_EQ(second.code, kResultOk) << second.message;
  EXPECT_NE(second.payload.find("version=\"2.0\""), std::string::npos) << second.payload;
  EXPECT_NE(second.payload.find("#main-2.0\""), std::string::npos);
  EXPECT_EQ(second.payload.find("#main-1.0\""), std::string::npos);
  EXPECT_EQ(m_repository->loadCount(), 2u);

  // A client still working from version 1's list gets its records.
  for (const char* stem : {"main-1.0", "main-2.0"}) {
    // main-1.0.pka is still on disk, so a fetch by the old stem still succeeds after the new list
    // stops naming it.
    const SReply item = Ask(BuildFetchItemPayload(stem, "/App/readme.txt"));
    EXPECT_EQ(item.code, kResultOk) << stem << ": " << item.message;
  }
  // new.txt exists only in version 2's archive, so the old stem does not have it.
  EXPECT_EQ(Ask(BuildFetchItemPayload("main-1.0", "/App/new.txt")).code, kResultNotFound);
  // The repository a request started with stays whole while it is answered.
  EXPECT_NE(before->FindArchive("main-1.0"), nullptr);
  EXPECT_EQ(before->FindArchive("main-2.0"), nullptr);
  EXPECT_EQ(before->FindProduct("demo")->version, "1.0");

  // Once the old archive is gone, requests for it fail cleanly.
  fs::remove(m_dir.Join("repo/archives/main-1.0.pka"));
  // The archive file is deleted from disk, so the lookup now answers not-found.
  EXPECT_EQ(Ask(BuildFetchItemPayload("main-1.0", "/App/readme.txt")).code, kResultNotFound);
}

TEST_F(ReloadTest, ChangesThatAreNotAReleaseKeepWhatIsServed) {
  struct Case {
    const char* what;
    void (*change)(const testutil::ScratchDir& dir);
    // nullptr means the list request must answer not-found, as for the broken manifest whose
    // product is skipped.
    const char* expectedVersion;  // the version command 1 then answers with
    // An empty string means the case must leave no warning at all.
    const char* warning;          // part of a warning; empty for none
  };
  const Case cases[] = {
      {"manifest edited in place",
       [](const testutil::ScratchDir& d) {
         d.WriteFile("repo/products/demo.txt",
                     "code: demo\nname: Demo & Co\nversion: 1.1\narchive: main-1.0\n");
       },
       "1.1", ""},
      {"broken manifest",
       [](const testutil::ScratchDir& d) { PutManifest(d, "code: demo\nversion: 9\n"); }, nullptr,
       "products/demo.txt: skipped"},
      {"products folder gone",
       [](const testutil::ScratchDir& d) { fs::remove_all(d.Join("repo/products")); }, "1.0",
       "still serving the repository loaded before"},
      {"unrelated file in the archives folder",
       [](const testutil::ScratchDir& d) { d.WriteFile("repo/archives/notes.txt", "x"); }, "1.0",
       ""},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly built folder, repository and server, so one case's change
    // cannot leak into the next.
    SetUp();
    m_warnings.clear();
    c.change(m_dir);
    // The list request is what makes the repository notice the change.
    const SReply list = Ask(BuildFileListPayload("demo"));
    if (c.expectedVersion == nullptr) {
      EXPECT_EQ(list.code, kResultNotFound) << c.what;
    } else {
      EXPECT_NE(list.payload.find(std::string("version=\"") + c.expectedVersion + "\""),
                std::string::npos)
          << c.what << ": " << list.payload.substr(0, 120);
    }
    std::string warnings;
    for (const std::string& w : m_warnings) warnings += w + "\n";
    // Empty expected text: the joined warnings must be empty. Otherwise the expected text must
    // appear somewhere in them.
    if (c.warning[0] == '\0') {
      EXPECT_EQ(warnings, "") << c.what;
    } else {
      EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.what << ": " << warnings;
    }
  }
}

TEST_F(ReloadTest, AnArchiveCopiedInPlaceIsIndexedAgainOnceWhole) {
  // A publisher copies an archive straight to its final name: a request
  // during the copy sees it half written, and one after the copy must see
  // it whole without a SIGHUP, though the folder's own identity did not
  // change when the file grew.
  testing_support::PackArchive(m_dir, "v2/App", "staged", "main", "Main");
  // The archive is packed under another stem and its bytes kept, so they can be written to
  // main-2.0.pka in two steps.
  const std::string whole = testutil::ReadFile(m_dir.Join("repo/archives/staged.pka"));
  fs::remove(m_dir.Join("repo/archives/staged.pka"));
  // Only the first half of the bytes: the manifest then names an archive whose index cannot be
  // read.
  m_dir.WriteFile("repo/archives/main-2.0.pka", whole.substr(0, whole.size() / 2));
  PutManifest(m_dir, "code: demo\nname: Demo & Co\nversion: 2.0\narchive: main-2.0\n");
  // Half an archive answers as a server error, not as not-found.
  EXPECT_EQ(Ask(BuildFileListPayload("demo")).code, kResultServerError);

  // The whole archive is written under the same name; the list request must then index it again.
  m_dir.WriteFile("repo/archives/main-2.0.pka", whole);  // the same file, now complete
  const SReply list = Ask(BuildFileListPayload("demo"));
  EXPECT_EQ(list.code, kResultOk) << list.message;
  EXPECT_NE(list.payload.find("#main-2.0\""), std::string::npos);
  EXPECT_EQ(Ask(BuildFetchItemPayload("main-2.0", "/App/new.txt")).code, kResultOk);
}

TEST_F(ReloadTest, ReloadLoadsWhateverTheStampSays) {
  const auto before = m_repository->Current();
  m_repository->Reload();
  // Reload loads even with nothing changed: one load from SetUp plus this one.
  EXPECT_EQ(m_repository->loadCount(), 2u);
  const auto after = m_repository->Current();
  // Each load gives a new repository object, even when nothing on disk changed.
  EXPECT_NE(after, before);
  // An unchanged archive keeps the index it had.
  EXPECT_EQ(after->FindArchive("main-1.0")->index.size(), before->FindArchive("main-1.0")->index.size());
  EXPECT_EQ(after->FindArchive("main-1.0")->fileSize, before->FindArchive("main-1.0")->fileSize);
}

TEST_F(ReloadTest, StatusPageAndMetricsOverHttp) {
  ReleaseVersionTwo();
  // Only main-2.0 gets a .sig beside it, so one archive shows "yes" and the metrics count one
  // signed archive.
  m_dir.WriteFile("repo/archives/main-2.0.sig", "a signed manifest stands here");
  std::ostringstream logText;
  SRequestLog log(&logText);
  SRequestCounts counts;
  SHttpDaemon daemon(m_server.get(), SDaemonOptions(), &log);
  ServeStatus(&daemon, &counts);
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;
  const uint16_t port = daemon.port();
  // Two product lists for "demo" and one for an unknown product make the (1, 0) count of 2 and the
  // (1, 404) count of 1.
  for (int i = 0; i < 2; ++i) Exchange(port, Post(BuildFileListPayload("demo")));
  Exchange(port, Post(BuildFileListPayload("nobody")));
  Exchange(port, Post(BuildFetchItemPayload("main-1.0", "/App/readme.txt")));
  Exchange(port, Post(BuildHandshakePayload()));
  Exchange(port, Post(BuildFetchSignaturePayload("main-2.0")));
  // A GET on a path that is neither status page nor package path is refused; it is counted as the
  // "http" command with result 405.
  Exchange(port, "GET /tollan/cgi-bin/package.pl HTTP/1.0\r\n\r\n");

  const std::string page = Exchange(port, "GET / HTTP/1.0\r\n\r\n");
  // 17 characters is the length of "HTTP/1.0 200 OK\r\n".
  EXPECT_EQ(page.substr(0, 17), "HTTP/1.0 200 OK\r\n") << page.substr(0, 200);
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  const std::string html = BodyOf(page);
  // The size column must match the archive file's size on disk. The file count of 2 is readme.txt
  // plus new.txt.
  const size_t archiveSize = fs::file_size(m_dir.Join("repo/archives/main-2.0.pka"));
  for (const std::string& expected :
       {std::string("<h3>Demo &amp; Co <small>(demo, version 2.0)</small></h3>"),
        "<tr><td>main-2.0</td><td class=\"n\">" + std::to_string(archiveSize) +
            "</td><td class=\"n\">2</td><td>yes</td></tr>",
        std::string("Serving since 2025-12-13 00:00:00 UTC"),
        std::string("<tr><td>1 (product list)</td><td>0 OK</td><td class=\"n\">2</td></tr>"),
        std::string("<tr><td>1 (product list)</td><td>404</td><td class=\"n\">1</td></tr>"),
        std::string("<tr><td>2 (file record)</td><td>0 OK</td><td class=\"n\">1</td></tr>"),
        std::string("<tr><td>20 (handshake)</td><td>0 OK</td><td class=\"n\">1</td></tr>"),
        std::string("<tr><td>refused by HTTP</td><td>HTTP 405</td><td class=\"n\">1</td></tr>")}) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected << "\n" << html;
  }
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Rows in command order (3 before 20), HTTP refusals last.
  EXPECT_NE(html.find("<tr><td>3 (signature)</td><td>0 OK</td>"), std::string::npos);
  EXPECT_LT(html.find("<td>3 (signature)"), html.find("<td>20 (handshake)"));
  EXPECT_LT(html.find("<td>20 (handshake)"), html.find("<td>refused by HTTP"));

  const std::string metrics = Exchange(port, "GET /metrics HTTP/1.0\r\n\r\n");
  EXPECT_NE(metrics.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
  const std::string text = BodyOf(metrics);
  // Each expected sample starts with "\n" so that find matches a whole line and not the end of a
  // longer name.
  for (const char* expected :
       {"# TYPE pkgserver_requests_total counter\n",
        "\npkgserver_requests_total{command=\"1\",result=\"0\"} 2\n",
        "\npkgserver_requests_total{command=\"1\",result=\"404\"} 1\n",
        "\npkgserver_requests_total{command=\"2\",result=\"0\"} 1\n",
        "\npkgserver_requests_total{command=\"http\",result=\"405\"} 1\n",
        "\npkgserver_products 1\n", "\npkgserver_archives 2\n", "\npkgserver_signed_archives 1\n",
        "\npkgserver_start_time_seconds 1765584000\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The pages are not package requests and are not counted as any.
  EXPECT_EQ(text.find("command=\"none\""), std::string::npos);

  // Other paths and methods answer as before.
  struct Case {
    std::string request;
    const char* statusLine;
  };
  const Case cases[] = {
      {"GET /other HTTP/1.0\r\n\r\n", "HTTP/1.0 404"},
      {"POST / HTTP/1.0\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 404"},
      {"DELETE /metrics HTTP/1.0\r\n\r\n", "HTTP/1.0 404"},
      {"HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.0 200"},
  };
  for (const Case& c : cases) {
    // 12 characters cover "HTTP/1.0" and the three-digit status code.
    EXPECT_EQ(Exchange(port, c.request).substr(0, 12), c.statusLine) << c.request;
  }
  daemon.Stop();
}

TEST_F(ReloadTest, RequestsInFlightWhileTheRepositoryIsLoadedAgain) {
  // The pool threads answer package requests and the status page while the
  // main thread loads the repository again and again, as SIGHUP does, and a
  // release's manifest is renamed into place meanwhile. Each request reads
  // the repository it started with and nothing the threads share is written
  // unguarded: under ThreadSanitizer any race fails this test.
  m_dir.WriteFile("repo/archives/main-1.0.sig", "a signed manifest stands here");
  // Version 2's archive is packed before the clients start; only its manifest arrives while they
  // run.
  testing_support::PackArchive(m_dir, "v2/App", "main-2.0", "main", "Main");
  std::ostringstream logText;
  SRequestLog log(&logText);
  SRequestCounts counts;
  SDaemonOptions options;
  options.threads = 4;
  SHttpDaemon daemon(m_server.get(), options, &log);
  ServeStatus(&daemon, &counts);
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;
  const uint16_t port = daemon.port();

  struct Ask {
    std::string request;
    // Matched as a prefix of the body, so the page's and metrics' changing contents do not matter.
    const char* answerStart;  // what the response body starts with
  };
  const Ask asks[] = {
      {Post(BuildFileListPayload("demo")), "0 OK"},
      {Post(BuildFetchItemPayload("main-1.0", "/App/readme.txt")), "0 OK"},
      {Post(BuildFetchSignaturePayload("main-1.0")), "0 OK"},
      {"GET / HTTP/1.0\r\n\r\n", "<!DOCTYPE html>"},
      {"GET /metrics HTTP/1.0\r\n\r\n", "# HELP"},
  };
  constexpr int kClients = 4;
  constexpr int kRounds = 12;
  // Clients decrement this on their threads while the main thread reads it, so it is atomic. It
  // tells the reload loop when to stop.
  std::atomic<int> clientsLeft{kClients};
  std::mutex failedMutex;
  std::vector<std::string> failed;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&]() {
      for (int round = 0; round < kRounds; ++round) {
        for (const Ask& ask : asks) {
          const std::string response = Exchange(port, ask.request);
          // rfind with position 0 checks only the start of the string: a starts-with test.
          if (response.rfind("HTTP/1.0 200", 0) != 0 ||
              BodyOf(response).rfind(ask.answerStart, 0) != 0) {
            // Failures are gathered under the mutex and reported after join, so assertions run on
            // the main thread only.
            std::lock_guard<std::mutex> lock(failedMutex);
            failed.push_back(ask.request.substr(0, 40) + " -> " + response.substr(0, 200));
          }
        }
      }
      --clientsLeft;
    });
  }
  // The rename happens while clients are already sending requests and before the reload loop
  // starts.
  PutManifest(m_dir, "code: demo\nname: Demo & Co\nversion: 2.0\narchive: main-2.0\n");
  uint64_t reloads = 0;
  // Loads again as fast as it can for as long as any client still has requests left.
  while (clientsLeft > 0) {
    m_repository->Reload();
    ++reloads;
  }
  for (std::thread& client : clients) client.join();
  daemon.Stop();
  for (const std::string& f : failed) ADD_FAILURE() << f;
  // At least the SetUp load plus each Reload; requests may add loads of their own when they see
  // the renamed manifest.
  EXPECT_GE(m_repository->loadCount(), reloads + 1);
  // The last Reload ran after the rename, so it must see version 2.0.
  EXPECT_EQ(m_repository->Current()->FindProduct("demo")->version, "2.0");
}

TEST(RequestCountsTest, UnknownCommandsShareOneSeries) {
  // Every distinct command number a client makes up would otherwise be a
  // series of its own, and the counts (and /metrics) would grow without end.
  SRequestCounts counts;
  // 2000 made-up command numbers, 100 through 2099.
  for (int64_t command = 100; command < 2100; ++command) {
    counts.CountRequest(command, kResultUnknownCommand);
  }
  // A number far past any int32 also goes to the shared "other" series, bringing it to 2001.
  counts.CountRequest(int64_t{1} << 40, kResultUnknownCommand);
  counts.CountRequest(kPackageCommandFetchItem, kResultOk);
  // -1 is counted under "none" with its bad-request result.
  counts.CountRequest(-1, kResultBadRequest);
  const SRequestCounts::Counts snapshot = counts.Snapshot();
  // Three series in all: "2", "other" and "none", in that order.
  ASSERT_EQ(snapshot.size(), 3u);
  auto it = snapshot.begin();
  EXPECT_EQ(it->first, SRequestCounts::Key("2", kResultOk));
  ++it;
  EXPECT_EQ(it->first, SRequestCounts::Key("other", kResultUnknownCommand));
  EXPECT_EQ(it->second, 2001u);
  ++it;
  EXPECT_EQ(it->first, SRequestCounts::Key("none", kResultBadRequest));
  EXPECT_EQ(SRequestCounts::CommandName("other"), "unknown command");
}

TEST(RequestCountsTest, PatchCommandsHaveSeriesOfTheirOwn) {
  SRequestCounts counts;
  counts.CountRequest(kPackageCommandFetchPatch, kResultOk);
  counts.CountRequest(kPackageCommandFetchPatch, kResultNotFound);
  counts.CountRequest(kPackageCommandFetchPatchSignature, kResultOk);
  counts.CountRequest(kPackageCommandHandshake, kResultOk);
  const SRequestCounts::Counts snapshot = counts.Snapshot();
  // Commands 4 and 5 keep their own keys and are not folded into "other"; each command and result
  // pair is counted once.
  const SRequestCounts::Counts expected = {{{"4", kResultOk}, 1},
                                           {{"4", kResultNotFound}, 1},
                                           {{"5", kResultOk}, 1},
                                           {{"20", kResultOk}, 1}};
  EXPECT_EQ(snapshot, expected);
  EXPECT_EQ(SRequestCounts::CommandName("4"), "4 (patch)");
  EXPECT_EQ(SRequestCounts::CommandName("5"), "5 (patch signature)");
}

TEST(StatusPageTest, EscapesRepositoryTexts) {
  // Covers each of the five entities and a control byte (0x01) turned into U+FFFD.
  EXPECT_EQ(HtmlEscape("a&b<c>d\"e'f\x01g"), "a&amp;b&lt;c&gt;d&quot;e&#39;f&#xFFFD;g");
}

}  // namespace
}  // namespace pkgserver
