// The installer fetching its items from a static repository that a real
// lighttpd serves (a release made with pkatool release --static), and from
// mirrors of it: one that refuses connections and one whose item was
// tampered with are passed over, each logged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/run_log.h"
#include "framework/ui/text/text_ui_for_test.h"
#include "install/file_installer.h"
#include "install/item_cache.h"
#include "install/install_test_support_for_test.h"
#include "install/signature.h"
#include "install/static_index.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/lighttpd_for_test.h"
#include "net/net_session.h"
#include "net/scripted_server_for_test.h"
#include "packlist/file_set.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

namespace fs = std::filesystem;

// Stands in for a click on Cancel once `after` bytes have arrived.
class CancellingProgress : public SInstallProgress {
 public:
  explicit CancellingProgress(int64_t after) : m_after(after) {}
  void Advance(int64_t count) override { m_bytes += count; }
  bool IsCancelled() override { return m_bytes >= m_after; }

 private:
  int64_t m_after;
  int64_t m_bytes = 0;
};

class StaticInstallTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(nettest::LighttpdFolder::kProgram, X_OK))
        << "lighttpd is missing: scripts/setup.sh installs it";
    m_location = m_dir.MakeDir("location");
    for (int i = 0; i < 9; ++i) {
      m_dir.WriteFile("src/App/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                      std::string(static_cast<size_t>(1000 * i + 1), static_cast<char>('a' + i)));
    }
    m_dir.WriteFile("src/product.txt", "code: app\nname: App\nversion: 1.0\nfileset: app App\n");
    const pkatool_test::Outcome released =
        pkatool_test::RunTool({"release", m_dir.Join("src/product.txt"), "--out", m_dir.Join("out"),
                               "--static", "--server", "http://127.0.0.1:1/"});
    ASSERT_EQ(released.status, 0) << released.err;
    ASSERT_TRUE(m_set.ReadArchiveFileSet(SString(m_dir.Join("out/archives/app-1.0.pka").c_str())));
    ASSERT_TRUE(OpenRunLog(m_dir.Join("run.log").c_str()));
  }
  void TearDown() override { CloseRunLog(); }

  // Serves a copy of the static tree as /repo/; returns its URL.
  static std::string Serve(nettest::LighttpdFolder* folder, const std::string& tree) {
    fs::copy(tree, folder->root() + "/repo", fs::copy_options::recursive);
    EXPECT_TRUE(folder->Start());
    return "http://127.0.0.1:" + std::to_string(folder->port()) + "/repo/";
  }

  bool Install(const std::string& sources, SFileInstaller* installer) {
    m_set.Accept(installer);
    installer->UseServer(m_session, sources.c_str(), "app-1.0");
    const bool ok = installer->UnpackAll(nullptr) && installer->CommitAll(nullptr);
    if (ok) {
      installer->FinishAll();
    } else {
      installer->RollBack();
    }
    return ok;
  }

  void ExpectInstalled() {
    const install_test::Tree source = install_test::Snapshot(m_dir.Join("src/App"));
    const install_test::Tree installed = install_test::Snapshot(m_location + "/App");
    EXPECT_EQ(installed.size(), source.size());
    for (const auto& [path, entry] : source) {
      auto it = installed.find(path);
      ASSERT_NE(it, installed.end()) << path;
      EXPECT_EQ(it->second.data, entry.data) << path;
    }
  }

  // A copy of the tree whose item of `pathKey` holds other bytes of the
  // same length.
  std::string TamperedTree(const std::string& pathKey) {
    const std::string copy = m_dir.Join("tampered");
    fs::copy(m_dir.Join("out/static"), copy, fs::copy_options::recursive);
    SStaticIndex index;
    EXPECT_TRUE(ParseStaticIndex(testutil::ReadFile(copy + "/archives/app-1.0.idx"), &index));
    for (const SStaticItem& item : index.items) {
      if (item.pathKey != pathKey) continue;
      const std::string path = copy + "/" + StaticItemPath(item.name);
      std::string bytes = testutil::ReadFile(path);
      bytes[bytes.size() / 2] ^= 0x20;
      fs::remove(path);
      m_dir.WriteFile("tampered/" + StaticItemPath(item.name), bytes);
    }
    return copy;
  }

  // Releases a product of one large file that does not compress (3 MiB)
  // into bigout/ with its static tree: the file's bytes, the index, its one
  // item's bytes and the file set.
  void ReleaseLarge(std::string* big, SStaticIndex* index, std::string* item, SFileSet* set) {
    std::mt19937 random(7);
    big->assign(size_t{3} << 20, '\0');
    for (char& c : *big) c = static_cast<char>(random());
    m_dir.WriteFile("big/App/big.bin", *big);
    m_dir.WriteFile("big/product.txt", "code: big\nname: Big\nversion: 1.0\nfileset: big App\n");
    const pkatool_test::Outcome released = pkatool_test::RunTool(
        {"release", m_dir.Join("big/product.txt"), "--out", m_dir.Join("bigout"), "--static",
         "--server", "http://127.0.0.1:1/"});
    ASSERT_EQ(released.status, 0) << released.err;
    ASSERT_TRUE(
        ParseStaticIndex(testutil::ReadFile(m_dir.Join("bigout/static/archives/big-1.0.idx")), index));
    ASSERT_EQ(index->items.size(), 1u);
    *item = testutil::ReadFile(m_dir.Join("bigout/static/" + StaticItemPath(index->items[0].name)));
    ASSERT_GT(item->size(), size_t{2} << 20);
    ASSERT_TRUE(set->ReadArchiveFileSet(SString(m_dir.Join("bigout/archives/big-1.0.pka").c_str())));
  }

  std::string Log() const { return testutil::ReadFile(m_dir.Join("run.log")); }

  testutil::ScratchDir m_dir;
  std::string m_location;
  SFileSet m_set;
  ScopedTextUi m_ui;
  SNetSession m_session;
};

TEST_F(StaticInstallTest, InstallsFromAStaticRepository) {
  nettest::LighttpdFolder good;
  const std::string url = Serve(&good, m_dir.Join("out/static"));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(url + "#app-1.0", &installer)) << installer.result().error().c_str();
  ExpectInstalled();
}

TEST_F(StaticInstallTest, PassesOverARefusingAndATamperedMirror) {
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(nettest::FreeLoopbackPort()) + "/repo/";
  nettest::LighttpdFolder tampered, good;
  const std::string bad = Serve(&tampered, TamperedTree("/App/d1/f4.txt"));
  const std::string url = Serve(&good, m_dir.Join("out/static"));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(refused + "#app-1.0 " + bad + "#app-1.0 " + url + "#app-1.0", &installer))
      << installer.result().error().c_str();
  ExpectInstalled();
  const std::string log = Log();
  EXPECT_NE(log.find("the repository " + refused + " failed"), std::string::npos) << log;
  EXPECT_NE(log.find("the repository " + bad + " failed (the item of /App/d1/f4.txt holds other bytes"),
            std::string::npos)
      << log;
}

// A repository without the archive's index, or without an item its index
// names, is an error that names the URL, and nothing is placed.
TEST_F(StaticInstallTest, AMissingIndexOrItemIsAnErrorNamingItsUrl) {
  SStaticIndex index;
  ASSERT_TRUE(ParseStaticIndex(testutil::ReadFile(m_dir.Join("out/static/archives/app-1.0.idx")),
                               &index));
  std::string item;
  for (const SStaticItem& one : index.items) {
    if (one.pathKey == "/App/d2/f5.txt") item = StaticItemPath(one.name);
  }
  ASSERT_FALSE(item.empty());
  const struct {
    const char* what;
    std::string missing;
  } cases[] = {{"the index", "archives/app-1.0.idx"}, {"an item", item}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::ScratchDir copy;
    fs::copy(m_dir.Join("out/static"), copy.Join("tree"), fs::copy_options::recursive);
    fs::remove(copy.Join("tree/" + c.missing));
    nettest::LighttpdFolder folder;
    const std::string url = Serve(&folder, copy.Join("tree"));
    const std::string location = copy.MakeDir("location");
    SFileInstaller installer(SFileSpec(location.c_str()));
    m_set.Accept(&installer);
    installer.UseServer(m_session, (url + "#app-1.0").c_str(), "app-1.0");
    // An unattended run asks again for data that did not arrive; a file the
    // repository does not have will not arrive by asking again.
    installer.SetFetchRetryDelays({1, 1, 1});
    const std::string logBefore = Log();
    EXPECT_FALSE(installer.UnpackAll(nullptr));
    const std::string log = Log().substr(logBefore.size());
    size_t asked = 0;
    for (size_t at = log.find("fetch of "); at != std::string::npos; at = log.find("fetch of ", at + 1)) {
      ++asked;
    }
    EXPECT_LE(asked, 1u) << log;
    installer.RollBack();
    EXPECT_EQ(std::string(installer.result().error().c_str()),
              "the server answered \"404 Not Found\" for " + url + c.missing);
    EXPECT_TRUE(install_test::Snapshot(location).empty());
  }
}

// A repository that failed on its side while the index was asked for is
// asked again after the retry waits, as for an item.
TEST_F(StaticInstallTest, AnIndexThatDidNotArriveIsAskedForAgain) {
  m_dir.WriteFile("one/App/only.txt", "the only file\n");
  m_dir.WriteFile("one/product.txt", "code: one\nname: One\nversion: 1.0\nfileset: one App\n");
  const pkatool_test::Outcome released =
      pkatool_test::RunTool({"release", m_dir.Join("one/product.txt"), "--out", m_dir.Join("oneout"),
                             "--static", "--server", "http://127.0.0.1:1/"});
  ASSERT_EQ(released.status, 0) << released.err;
  SStaticIndex index;
  const std::string indexText = testutil::ReadFile(m_dir.Join("oneout/static/archives/one-1.0.idx"));
  ASSERT_TRUE(ParseStaticIndex(indexText, &index));
  ASSERT_EQ(index.items.size(), 1u);
  const std::string item =
      testutil::ReadFile(m_dir.Join("oneout/static/" + StaticItemPath(index.items[0].name)));
  nettest::ScriptedServer server({{{"HTTP/1.0 503 Service Unavailable\r\n\r\n"}},
                                  {{"HTTP/1.0 200 OK\r\n\r\n" + indexText}},
                                  {{"HTTP/1.0 200 OK\r\n\r\n" + item}}});
  ASSERT_TRUE(server.ok());
  SFileSet set;
  ASSERT_TRUE(set.ReadArchiveFileSet(SString(m_dir.Join("oneout/archives/one-1.0.pka").c_str())));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  set.Accept(&installer);
  installer.UseServer(m_session, (server.base() + "/#one-1.0").c_str(), "one-1.0");
  installer.SetFetchRetryDelays({1});
  ASSERT_TRUE(installer.UnpackAll(nullptr) && installer.CommitAll(nullptr))
      << installer.result().error().c_str();
  installer.FinishAll();
  EXPECT_EQ(testutil::ReadFile(m_location + "/App/only.txt"), "the only file\n");
}

// A mirror whose index names, for one file, an item far longer than the
// record the list states (its name the true hash of those bytes, so the
// item itself is consistent): the item is not read beyond the stated size,
// and the next mirror serves the file.
TEST_F(StaticInstallTest, AnItemLongerThanTheListStatesIsNotReadOnAndTheNextMirrorServes) {
  const std::string copy = m_dir.Join("longer");
  fs::copy(m_dir.Join("out/static"), copy, fs::copy_options::recursive);
  const std::string indexPath = copy + "/archives/app-1.0.idx";
  std::string indexText = testutil::ReadFile(indexPath);
  SStaticIndex index;
  ASSERT_TRUE(ParseStaticIndex(indexText, &index));
  for (const SStaticItem& item : index.items) {
    if (item.pathKey != "/App/d1/f4.txt") continue;
    std::string bytes = testutil::ReadFile(copy + "/" + StaticItemPath(item.name));
    bytes += std::string(size_t{8} << 20, 'x');
    uint8_t digest[kSha256Size];
    SSha256 hash;
    ASSERT_TRUE(hash.Init() && hash.Update(bytes.data(), bytes.size()) && hash.Final(digest));
    const std::string name = HexText(digest, kSha256Size).c_str();
    m_dir.WriteFile("longer/" + StaticItemPath(name), bytes);
    const std::string line = "item " + item.name + " " + std::to_string(item.length) + " ";
    const size_t at = indexText.find(line);
    ASSERT_NE(at, std::string::npos);
    indexText.replace(at, line.size(), "item " + name + " " + std::to_string(bytes.size()) + " ");
  }
  fs::remove(indexPath);
  m_dir.WriteFile("longer/archives/app-1.0.idx", indexText);
  nettest::LighttpdFolder longer, good;
  const std::string bad = Serve(&longer, copy);
  const std::string url = Serve(&good, m_dir.Join("out/static"));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  ASSERT_TRUE(Install(bad + "#app-1.0 " + url + "#app-1.0", &installer))
      << installer.result().error().c_str();
  ExpectInstalled();
  EXPECT_NE(Log().find("the repository " + bad + " failed"), std::string::npos) << Log();
}

TEST_F(StaticInstallTest, ATamperedItemFailsWhenNoMirrorIsLeftAndNothingIsPlaced) {
  nettest::LighttpdFolder tampered;
  const std::string bad = Serve(&tampered, TamperedTree("/App/d1/f4.txt"));
  SFileInstaller installer(SFileSpec(m_location.c_str()));
  EXPECT_FALSE(Install(bad + "#app-1.0", &installer));
  EXPECT_FALSE(fs::exists(m_location + "/App/d1/f4.txt"));
  EXPECT_NE(Log().find("the item of /App/d1/f4.txt holds other bytes"), std::string::npos) << Log();
}

// A large item whose fetch stopped part-way (the connection dropped after
// `kCut` bytes) is kept in the item cache's partial file; the next run asks
// only for the rest (Range: bytes=kCut-) and still checks the whole item.
// A server that answers with the whole file, a range that does not start
// where asked, and a partial whose bytes were spoiled meanwhile each end
// with the item fetched whole and installed as it should be.
TEST_F(StaticInstallTest, ALargeItemThatStoppedPartWayIsContinuedWhereItStopped) {
  std::string big, item;
  SStaticIndex index;
  SFileSet set;
  ASSERT_NO_FATAL_FAILURE(ReleaseLarge(&big, &index, &item, &set));
  const std::string indexText = testutil::ReadFile(m_dir.Join("bigout/static/archives/big-1.0.idx"));

  const size_t kCut = size_t{3} << 19;
  const std::string length = std::to_string(item.size());
  const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: " + length + "\r\n\r\n";
  const auto partial = [&](size_t from) {
    return "HTTP/1.0 206 Partial Content\r\nContent-Length: " + std::to_string(item.size() - from) +
           "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(item.size() - 1) + "/" + length + "\r\n\r\n" + item.substr(from);
  };
  const std::string range = "Range: bytes=" + std::to_string(kCut) + "-";
  const struct {
    const char* what;
    bool spoil;  // a byte of the partial changed between the runs
    std::vector<std::string> answers;  // to the second run's item requests
  } cases[] = {
      {"the rest arrives", false, {partial(kCut)}},
      {"a server that ignores the range sends the whole item", false, {ok + item}},
      {"a range other than the one asked is refused", false, {partial(kCut - 100), ok + item}},
      {"a partial whose bytes were spoiled", true, {partial(kCut), ok + item}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logged = Log().size();
    testutil::ScratchDir scratch;
    // Each run asks for the index, then the item.
    const std::string indexAnswer = "HTTP/1.0 200 OK\r\n\r\n" + indexText;
    std::vector<nettest::Exchange> script = {
        {{indexAnswer}}, {{ok + item.substr(0, kCut)}}, {{indexAnswer}}};
    for (const std::string& answer : c.answers) script.push_back({{answer}});
    nettest::ScriptedServer server(script);
    ASSERT_TRUE(server.ok());
    const std::string sources = server.base() + "/#big-1.0";
    const std::string location = scratch.MakeDir("location");
    const std::string folder = scratch.Join("cache");
    const std::string kept = folder + "/" + index.items[0].name + ".partial";
    {
      SItemCache cache;
      ASSERT_TRUE(cache.Open(folder.c_str(), true));
      SFileInstaller installer(SFileSpec(location.c_str()));
      installer.UseCache(&cache);
      set.Accept(&installer);
      installer.UseServer(m_session, sources.c_str(), "big-1.0");
      EXPECT_FALSE(installer.UnpackAll(nullptr));
      installer.RollBack();
    }
    ASSERT_TRUE(fs::exists(kept));
    ASSERT_EQ(fs::file_size(kept), kCut);
    if (c.spoil) {
      std::string bytes = testutil::ReadFile(kept);
      bytes[1000] ^= 0x55;
      fs::remove(kept);
      scratch.WriteFile("cache/" + index.items[0].name + ".partial", bytes);
      fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    }
    SItemCache cache;
    ASSERT_TRUE(cache.Open(folder.c_str(), false));
    SFileInstaller installer(SFileSpec(location.c_str()));
    installer.UseCache(&cache);
    set.Accept(&installer);
    installer.UseServer(m_session, sources.c_str(), "big-1.0");
    ASSERT_TRUE(installer.UnpackAll(nullptr) && installer.CommitAll(nullptr))
        << installer.result().error().c_str() << Log();
    installer.FinishAll();
    EXPECT_EQ(testutil::ReadFile(location + "/App/big.bin"), big);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), script.size());
    EXPECT_EQ(requests[1].find("Range:"), std::string::npos);
    EXPECT_NE(requests[3].find(range + "\r\n"), std::string::npos) << requests[3];
    // A server that ignored the range is named in the log.
    const std::string log = Log().substr(logged);
    EXPECT_EQ(log.find("the server sent item /App/big.bin whole") != std::string::npos,
              c.answers[0].find("200 OK") != std::string::npos)
        << log;
    // Asked whole once more, without a range.
    if (c.answers.size() > 1) {
      EXPECT_EQ(requests[4].find("Range:"), std::string::npos);
    }
    // The item arrived whole: its partial is gone.
    EXPECT_FALSE(fs::exists(kept));
  }
}

// A large item that a Cancel stopped part-way is asked for from where it
// stopped by the next pass, from a real web server. lighttpd 1.4 answers a
// range of an HTTP/1.0 request with the whole file (nginx sends the rest):
// either way the item arrives whole, and a whole answer is logged.
TEST_F(StaticInstallTest, ALargeItemACancelStoppedIsContinuedFromARealWebServer) {
  std::string big, item;
  SStaticIndex index;
  SFileSet set;
  ASSERT_NO_FATAL_FAILURE(ReleaseLarge(&big, &index, &item, &set));
  nettest::LighttpdFolder folder;
  const std::string url = Serve(&folder, m_dir.Join("bigout/static"));
  const std::string location = m_dir.MakeDir("biglocation");
  const std::string cacheFolder = m_dir.Join("bigcache");
  const std::string kept = cacheFolder + "/" + index.items[0].name + ".partial";
  {
    SItemCache cache;
    ASSERT_TRUE(cache.Open(cacheFolder.c_str(), true));
    SFileInstaller installer(SFileSpec(location.c_str()));
    installer.UseCache(&cache);
    set.Accept(&installer);
    installer.UseServer(m_session, (url + "#big-1.0").c_str(), "big-1.0");
    CancellingProgress progress(int64_t{1} << 20);
    EXPECT_FALSE(installer.UnpackAll(&progress));
    EXPECT_TRUE(installer.result().cancelled());
    installer.RollBack();
  }
  ASSERT_TRUE(fs::exists(kept));
  const uintmax_t cut = fs::file_size(kept);
  ASSERT_GT(cut, 0u);
  ASSERT_LT(cut, item.size());
  SItemCache cache;
  ASSERT_TRUE(cache.Open(cacheFolder.c_str(), false));
  SFileInstaller installer(SFileSpec(location.c_str()));
  installer.UseCache(&cache);
  set.Accept(&installer);
  installer.UseServer(m_session, (url + "#big-1.0").c_str(), "big-1.0");
  ASSERT_TRUE(installer.UnpackAll(nullptr) && installer.CommitAll(nullptr))
      << installer.result().error().c_str() << Log();
  installer.FinishAll();
  EXPECT_EQ(testutil::ReadFile(location + "/App/big.bin"), big);
  EXPECT_NE(Log().find("the fetch of item /App/big.bin continues at byte " + std::to_string(cut) +
                       " of " + std::to_string(item.size())),
            std::string::npos)
      << Log();
  // Asked once: a range answer is taken as it comes, a whole one too.
  EXPECT_EQ(Log().find("whole again"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
