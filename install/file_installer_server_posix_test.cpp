// The installer fetching its items from the package server: several fetches
// at once against the real server, results committed in queue order; a
// refusing server makes the pass retry and go on one fetch at a time; a
// missing item or a cancel leaves the install folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "framework/event_queue.h"
#include "framework/file_spec.h"
#include "framework/ui/text/text_ui_for_test.h"
#include "install/file_installer.h"
#include "install/install_test_support_for_test.h"
#include "install/item_cache.h"
#include "install/item_fetcher.h"
#include "net/net_connection.h"
#include "net/package_request.h"
#include "net/scripted_server_for_test.h"
#include "packlist/file_set.h"
#include "tests/test_util.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/pkgserver/repository.h"

namespace {

using install_test::Snapshot;

// Cancels once `after` bytes went by.
class CancellingProgress : public SInstallProgress {
 public:
  explicit CancellingProgress(int64_t after) : m_after(after) {}
  void Advance(int64_t count) override { m_bytes += count; }
  bool IsCancelled() override { return m_bytes >= m_after; }

 private:
  int64_t m_after;
  int64_t m_bytes = 0;
};

// Stands in for the progress page with a click on Cancel waiting since the
// last item was asked for: the page handles input in each progress call and
// on each turn of a wait, as the window does. The question it asks is
// answered Yes at once, or only once `holdQuestionFor` bytes of replies have
// arrived while it is open (its loop delivers posted events, as a message
// box's does).
class ClickedCancelProgress : public SInstallProgress {
 public:
  ClickedCancelProgress(size_t items, int64_t holdQuestionFor)
      : m_items(items), m_holdQuestionFor(holdQuestionFor) {}
  // The click comes just after the last item was asked for.
  void BeginItem(const SString&, int64_t) override { ++m_begun; }
  void Advance(int64_t count) override {
    m_bytes += count;
    HandleInput();
  }
  void EndItem() override { HandleInput(); }
  void Idle() override { HandleInput(); }
  bool IsCancelled() override { return m_cancelled; }

  bool cancelled() const { return m_cancelled; }
  // Bytes of the replies that had arrived when the question was asked, and
  // when it was answered.
  int64_t bytesWhenAsked() const { return m_bytesWhenAsked; }
  int64_t bytesWhenAnswered() const { return m_bytesWhenAnswered; }

 private:
  void HandleInput() {
    if (m_asked || m_begun < m_items) return;
    m_asked = true;
    m_bytesWhenAsked = m_bytes;
    SEventQueue& queue = SEventQueue::Get();
    for (int turn = 0; turn < 30000 && m_bytes < m_holdQuestionFor; ++turn) {
      queue.Drain();
      queue.WaitForEvents(1);
    }
    m_bytesWhenAnswered = m_bytes;
    m_cancelled = true;
  }

  size_t m_items;
  int64_t m_holdQuestionFor;
  size_t m_begun = 0;
  int64_t m_bytes = 0;
  int64_t m_bytesWhenAsked = -1;
  int64_t m_bytesWhenAnswered = -1;
  bool m_asked = false;
  bool m_cancelled = false;
};

class ServerInstallTest : public testing::Test {
 protected:
  void SetUp() override { m_location = m_dir.MakeDir("location"); }
  void TearDown() override {
    if (m_daemon) m_daemon->Stop();
  }

  // Packs src/App into the repository and serves it, each reply held
  // `delayMs`, with `threads` answering threads and at most
  // `maxConnections` connections before it answers 503.
  void Serve(int delayMs, int threads = 4, int maxConnections = 4096) {
    pkgserver::testing_support::PackArchive(m_dir, "src/App", "main", "demo", "Demo");
    m_dir.WriteFile("repo/products/demo.txt",
                    "code: demo\nname: Demo\nversion: 1.0\narchive: main\n");
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(m_repository.Load(m_dir.Join("repo"), &warnings, &error)) << error;
    m_server = std::make_unique<pkgserver::SPackageServer>(&m_repository, 4242);
    m_log = std::make_unique<pkgserver::SRequestLog>(&m_logText);
    pkgserver::SDaemonOptions options;
    options.delayMs = delayMs;
    options.threads = threads;
    options.maxConnections = maxConnections;
    m_daemon = std::make_unique<pkgserver::SHttpDaemon>(m_server.get(), options, m_log.get());
    ASSERT_TRUE(m_daemon->Start(&error)) << error;
    m_url = "http://127.0.0.1:" + std::to_string(m_daemon->port()) + "/tollan/cgi-bin/package.pl";
    ASSERT_TRUE(m_set.ReadArchiveFileSet(SString(m_dir.Join("repo/archives/main.pka").c_str())));
  }

  void WriteSource(int files) {
    for (int i = 0; i < files; ++i) {
      const std::string data = i % 5 == 0 ? pkgserver::testing_support::RandomBytes(120000, i)
                                          : "file " + std::to_string(i) + "\n";
      m_dir.WriteFile("src/App/d" + std::to_string(i % 4) + "/sub/f" + std::to_string(i) + ".txt",
                      data);
    }
  }

  bool Install(SFileInstaller* installer, const std::string& archive,
               SInstallProgress* progress = nullptr) {
    m_set.Accept(installer);
    installer->UseServer(*m_session, m_url.c_str(), archive.c_str());
    const bool ok = installer->UnpackAll(progress) && installer->CommitAll(progress);
    if (ok) {
      installer->FinishAll();
    } else {
      installer->RollBack();
    }
    return ok;
  }

  // One file, only.txt, whose archive record is `record`: for scripted
  // servers.
  void BuildOneFileProduct(std::string* record) {
    install_test::BuildProduct(m_dir.Join("one.pka"), "App",
                               {{"only.txt", "the data", 3600000000u}}, &m_set);
    const SPackFile* file = static_cast<const SPackFile*>(m_set.FindByPath({"App", "only.txt"}));
    ASSERT_NE(file, nullptr);
    *record = testutil::ReadFile(m_dir.Join("one.pka"))
                  .substr(static_cast<size_t>(file->datapos), static_cast<size_t>(file->cdatalen));
  }
  // A reply with a result line and a reply frame of `payload`.
  static std::string reply(const std::string& line, const std::string& payload) {
    return "HTTP/1.0 200 OK\r\n\r\n" + line + std::string(1, '\0') +
           EncodePackageFrame(payload, RandomSaltValue);
  }
  // The handshake's server value.
  static std::string ServerValue() {
    std::string value;
    AppendUInt32BE(0x01020304, &value);
    return value;
  }

  testutil::ScratchDir m_dir;
  std::string m_location;
  SFileSet m_set;
  pkgserver::SRepository m_repository;
  std::unique_ptr<pkgserver::SPackageServer> m_server;
  std::ostringstream m_logText;
  std::unique_ptr<pkgserver::SRequestLog> m_log;
  std::unique_ptr<pkgserver::SHttpDaemon> m_daemon;
  ScopedTextUi m_ui;
  // The run's network session: the chain the fetches share.
  std::unique_ptr<SNetSession> m_session = std::make_unique<SNetSession>();
  std::string m_url;
};

// A slow server that answers every request at once: the fetches on their
// way grow past the window the run starts with, up to the ceiling.
TEST_F(ServerInstallTest, FetchesSeveralItemsAtOnceAndInstallsThemAll) {
  WriteSource(64);
  Serve(/*delayMs=*/20, /*threads=*/static_cast<int>(kMaxFetchesInFlight));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(&installer, "main")) << installer.result().error().c_str();
  EXPECT_GT(installer.PeakFetchesInFlight(), kStartFetchesInFlight);
  EXPECT_LE(installer.PeakFetchesInFlight(), kMaxFetchesInFlight);
  EXPECT_FALSE(installer.FellBackToSerialFetch());
  const install_test::Tree source = Snapshot(m_dir.Join("src"));
  const install_test::Tree installed = Snapshot(m_location);
  ASSERT_EQ(installed.size(), source.size());
  for (const auto& [path, entry] : source) {
    auto it = installed.find(path);
    ASSERT_NE(it, installed.end()) << path;
    EXPECT_EQ(it->second.data, entry.data) << path;
  }
}

// A slow server with one answering thread queues the requests: each reply
// comes back later the more are on their way, so the window is narrowed
// again and again and never reaches the ceiling.
TEST_F(ServerInstallTest, AServerThatQueuesTheRequestsKeepsTheWindowNarrow) {
  WriteSource(64);
  Serve(/*delayMs=*/20, /*threads=*/1);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(&installer, "main")) << installer.result().error().c_str();
  EXPECT_LT(installer.PeakFetchesInFlight(), kMaxFetchesInFlight);
  EXPECT_FALSE(installer.FellBackToSerialFetch());
  EXPECT_EQ(Snapshot(m_location).size(), Snapshot(m_dir.Join("src")).size());
}

TEST_F(ServerInstallTest, AMissingItemIsRetriedThenFailsAndLeavesNothing) {
  WriteSource(6);
  Serve(0);
  // Ask a different archive than the one the list came from: every item is
  // refused with "no such archive".
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  EXPECT_FALSE(Install(&installer, "other"));
  EXPECT_TRUE(installer.FellBackToSerialFetch());
  const std::string error = installer.result().error().c_str();
  EXPECT_EQ(error.rfind("Unable to get the data for the file", 0), 0u) << error;
  EXPECT_TRUE(Snapshot(m_location).empty());
}

TEST_F(ServerInstallTest, ACancelWhileFetchingLeavesEverythingAsItWas) {
  WriteSource(20);
  Serve(5);
  const std::string old = m_dir.WriteFile("location/App/d1/sub/f1.txt", "the old one");
  ASSERT_TRUE(SFileSpec(old.c_str()).SetModificationDate(1000));
  const install_test::Tree before = Snapshot(m_location);
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  CancellingProgress progress(150000);
  EXPECT_FALSE(Install(&installer, "main", &progress));
  EXPECT_TRUE(installer.result().cancelled());
  EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
}

// The item requests in the server's log since `from`, by path key.
std::map<std::string, int> ItemRequests(const std::string& log, size_t from = 0) {
  std::map<std::string, int> keys;
  std::istringstream lines(log.substr(from));
  for (std::string line; std::getline(lines, line);) {
    const size_t key = line.find(" key=");
    if (line.rfind("cmd=2 ", 0) != 0 || key == std::string::npos) continue;
    ++keys[line.substr(key + 5, line.find(' ', key + 5) - key - 5)];
  }
  return keys;
}

// A pass stopped while fetching keeps what arrived whole in its item cache;
// the next pass takes those from the cache and fetches only the rest (and
// the few that were on their way when it stopped). A kept record that was
// spoiled meanwhile is fetched again.
TEST_F(ServerInstallTest, AnInterruptedPassResumesFromItsItemCache) {
  WriteSource(40);
  Serve(2);
  const install_test::Tree before = Snapshot(m_location);
  SItemCache cache;
  ASSERT_TRUE(cache.Open(m_dir.Join("cache").c_str(), true));
  {
    SFileInstaller installer(SFileSpec(m_location.c_str()));
    installer.UseCache(&cache);
    CancellingProgress progress(600000);
    EXPECT_FALSE(Install(&installer, "main", &progress));
    EXPECT_TRUE(installer.result().cancelled());
  }
  EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
  const std::map<std::string, int> first = ItemRequests(m_logText.str());
  ASSERT_GT(cache.count(), 0u);
  ASSERT_LT(first.size(), 40u);

  // One kept record spoiled: it no longer verifies.
  std::string spoiled;
  for (const auto& item : std::filesystem::directory_iterator(m_dir.Join("cache"))) {
    spoiled = item.path().string();
  }
  std::filesystem::resize_file(spoiled, std::filesystem::file_size(spoiled) - 1);

  const size_t logged = m_logText.str().size();
  SItemCache next;
  ASSERT_TRUE(next.Open(m_dir.Join("cache").c_str(), false));
  const size_t kept = next.count();
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  installer.UseCache(&next);
  ASSERT_TRUE(Install(&installer, "main")) << installer.result().error().c_str();
  const install_test::Tree source = Snapshot(m_dir.Join("src"));
  const install_test::Tree installed = Snapshot(m_location);
  ASSERT_EQ(installed.size(), source.size());
  for (const auto& [path, entry] : source) {
    auto it = installed.find(path);
    ASSERT_NE(it, installed.end()) << path;
    EXPECT_EQ(it->second.data, entry.data) << path;
  }
  const std::map<std::string, int> second = ItemRequests(m_logText.str(), logged);
  // Every item kept whole but the spoiled one was taken from the cache.
  EXPECT_EQ(second.size(), 40u - kept + 1);
  size_t again = 0;
  for (const auto& [key, count] : second) {
    EXPECT_EQ(count, 1) << key;
    again += first.count(key);
  }
  // Asked for in both passes: the spoiled one, and those on their way
  // when the first pass stopped.
  EXPECT_LE(again, 1 + kMaxFetchesInFlight) << m_logText.str();
}

// A slow server holds every reply: a Cancel clicked while the last item is
// on its way is asked about while the pass waits, before any reply arrives.
// Yes rolls everything back, also when every reply arrived while the
// question was open.
TEST_F(ServerInstallTest, ACancelWhileTheLastItemIsOnItsWayIsAskedAtOnceAndRollsBack) {
  WriteSource(3);
  Serve(/*delayMs=*/1500);
  m_dir.WriteFile("location/App/d1/sub/f1.txt", "the old one");
  const install_test::Tree before = Snapshot(m_location);
  struct Case {
    const char* name;
    bool holdQuestion;
  } cases[] = {{"answered at once", false}, {"answered once the replies arrived", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes of every item's record, as the replies bring them.
    SFileInstaller planned(SFileSpec(m_location.c_str()));
    m_set.Accept(&planned);
    const int64_t total = planned.TotalBytes();
    planned.RollBack();
    SFileInstaller installer(SFileSpec(m_location.c_str()));
    ClickedCancelProgress progress(3, c.holdQuestion ? total : 0);
    EXPECT_FALSE(Install(&installer, "main", &progress));
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(progress.bytesWhenAsked(), 0);
    EXPECT_EQ(progress.bytesWhenAnswered(), c.holdQuestion ? total : 0);
    EXPECT_TRUE(installer.result().cancelled());
    EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
  }
}

TEST_F(ServerInstallTest, ARefusingServerIsAskedAgainOneFetchAtATime) {
  // One file, served by a script: the handshake, a refusal, then the item.
  std::string record;
  ASSERT_NO_FATAL_FAILURE(BuildOneFileProduct(&record));
  const std::string serverValue = ServerValue();
  nettest::ScriptedServer server({{{reply("0 OK", serverValue)}},
                                  {{reply("503 busy", "")}},
                                  {{reply("0 OK", record)}}});
  ASSERT_TRUE(server.ok());
  m_url = server.base() + "/tollan/cgi-bin/package.pl";
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(&installer, "one")) << installer.result().error().c_str();
  EXPECT_TRUE(installer.FellBackToSerialFetch());
  EXPECT_EQ(testutil::ReadFile(m_location + "/App/only.txt"), "the data");
  EXPECT_EQ(server.requests().size(), 3u);
}

// The window grows until the server has more connections open than it
// takes: it answers 503, the item is asked for again and the rest of the
// run goes one fetch at a time, with every file installed. A ceiling of 1
// never has more than one on its way.
TEST_F(ServerInstallTest, AServerAnswering503IsAskedAgainOneFetchAtATime) {
  WriteSource(64);
  Serve(/*delayMs=*/20, /*threads=*/static_cast<int>(kMaxFetchesInFlight),
        /*maxConnections=*/static_cast<int>(kStartFetchesInFlight) + 1);
  struct Case {
    size_t ceiling;
    bool fallsBack;
  } cases[] = {{kMaxFetchesInFlight, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceiling);
    std::filesystem::remove_all(m_location + "/App");
    SFileInstaller installer(SFileSpec(m_location.c_str()));
    installer.SetMaxFetchesInFlight(c.ceiling);
    ASSERT_TRUE(Install(&installer, "main")) << installer.result().error().c_str();
    EXPECT_EQ(installer.FellBackToSerialFetch(), c.fallsBack);
    EXPECT_LE(installer.PeakFetchesInFlight(), c.ceiling);
    const install_test::Tree source = Snapshot(m_dir.Join("src"));
    const install_test::Tree installed = Snapshot(m_location);
    ASSERT_EQ(installed.size(), source.size());
    for (const auto& [path, entry] : source) {
      auto it = installed.find(path);
      ASSERT_NE(it, installed.end()) << path;
      EXPECT_EQ(it->second.data, entry.data) << path;
    }
  }
}

// Data that does not arrive - a connection that ends without a reply, or a
// server that sends its header and then falls silent: with no one to ask,
// the item is tried again after a wait; without retries, the pass fails and
// leaves nothing.
TEST_F(ServerInstallTest, AnItemWhoseDataDidNotArriveIsTriedAgainWhenAsked) {
  std::string record;
  ASSERT_NO_FATAL_FAILURE(BuildOneFileProduct(&record));
  const std::string serverValue = ServerValue();
  const nettest::Exchange failures[] = {
      {{""}},                                  // the connection ends, nothing said
      {{"HTTP/1.0 200 OK\r\n\r\n"}, true},   // the header, then silence
  };
  for (const nettest::Exchange& failure : failures) {
    for (bool retries : {false, true}) {
      SCOPED_TRACE(std::string(failure.holdOpen ? "silent" : "closed") +
                   (retries ? ", with retries" : ", without retries"));
      // A new run: its own chain, and a short stall limit.
      m_session = std::make_unique<SNetSession>();
      m_session->SetStallMs(400);
      std::filesystem::remove_all(m_location + "/App");
      nettest::ScriptedServer server(
          {{{reply("0 OK", serverValue)}}, failure, {{reply("0 OK", record)}}});
      ASSERT_TRUE(server.ok());
      m_url = server.base() + "/tollan/cgi-bin/package.pl";
      SFileInstaller installer(SFileSpec(m_location.c_str()));
      if (retries) installer.SetFetchRetryDelays({20, 40});
      EXPECT_EQ(Install(&installer, "one"), retries) << installer.result().error().c_str();
      EXPECT_EQ(testutil::FileExists(m_location + "/App/only.txt"), retries);
      server.Stop();
    }
  }
}

}  // namespace
