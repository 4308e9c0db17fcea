// Updates made from binary patches: version 1 of a product is installed,
// then version 2 comes from a real package server and from a static
// repository that a real lighttpd serves, with the patches xdelta3 made
// between the two. Each changed file is made from its patch (the log says
// so, and the repository is asked for the patch, never for the item);
// whatever goes wrong with a patch, the file comes whole and nothing a
// patch made is placed unless it is the signed file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/run_log.h"
#include "framework/ui/text/text_ui_for_test.h"
#include "install/file_installer.h"
#include "install/item_patcher.h"
#include "install/install_test_support_for_test.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "install/static_index.h"
#include "install/vcdiff_decoder.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/net_session.h"
#include "packlist/file_set.h"
#include "tests/test_util.h"
#include "tools/pkatool/patch_maker.h"
#include "tools/pkatool/pkatool_run_for_test.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/repository.h"
#include "tools/pkgserver/request_log.h"

namespace {

namespace fs = std::filesystem;

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void WriteAt(const std::string& path, const std::string& bytes) {
  std::filesystem::remove(path);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string HashHex(const std::string& bytes) {
  uint8_t digest[kSha256Size];
  EXPECT_TRUE(Sha256(bytes.data(), bytes.size(), digest));
  return HexText(digest, kSha256Size).c_str();
}

// Counts the bytes the pass reports and what it adds to its total.
class CountingProgress : public SInstallProgress {
 public:
  void Advance(int64_t count) override { advanced += count; }
  void AddToTotal(int64_t bytes) override { added += bytes; }
  int64_t advanced = 0;
  int64_t added = 0;
};

// One file of the product in both versions.
struct Change {
  const char* what;
  const char* name;  // below App/
  std::string before;
  std::string after;
};

class PatchUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(nettest::LighttpdFolder::kProgram, X_OK))
        << "lighttpd is missing: scripts/setup.sh installs it";
    ASSERT_EQ(0, access("/usr/bin/xdelta3", X_OK))
        << "xdelta3 is missing: scripts/setup.sh installs it";
    // An executable-like binary with a few bytes edited and a block
    // inserted, a log with lines appended, a file emptied, and one that
    // stays as it was.
    const std::string binary = Random(300000, 1);
    std::string edited = binary;
    for (size_t at = 1000; at < edited.size(); at += 50000) edited[at] ^= 0x5A;
    edited.insert(150000, Random(2000, 2));
    std::string log;
    for (int i = 0; i < 3000; ++i) log += "line " + std::to_string(i) + " of the log\n";
    m_changes = {
        {"an edited executable-like binary", "tool.bin", binary, edited},
        {"an appended log", "app.log", log, log + "one more line\nand another\n"},
        {"an emptied file", "notes.txt", Random(40000, 3), std::string()},
    };
    for (const Change& change : m_changes) {
      m_dir.WriteFile(std::string("src1/App/") + change.name, change.before);
      m_dir.WriteFile(std::string("src2/App/") + change.name, change.after);
    }
    m_dir.WriteFile("src1/App/same.txt", "the same in both\n");
    m_dir.WriteFile("src2/App/same.txt", "the same in both\n");
    Release("src1", "1.0", "out1");
    Release("src2", "2.0", "out2");
    ASSERT_TRUE(m_v1.ReadArchiveFileSet(SString(m_dir.Join("out1/archives/app-1.0.pka").c_str())));
    ASSERT_TRUE(m_v2.ReadArchiveFileSet(SString(m_dir.Join("out2/archives/app-2.0.pka").c_str())));
    SignV2();
    ASSERT_TRUE(OpenRunLog(m_dir.Join("run.log").c_str()));
  }
  void TearDown() override {
    if (m_daemon) m_daemon->Stop();
    CloseRunLog();
  }

  void Release(const std::string& source, const std::string& version, const std::string& out) {
    m_dir.WriteFile(source + "/product.txt",
                    "code: app\nname: App\nversion: " + version + "\nfileset: app App\n");
    const pkatool_test::Outcome released =
        pkatool_test::RunTool({"release", m_dir.Join(source + "/product.txt"), "--out",
                               m_dir.Join(out), "--static", "--server", "http://127.0.0.1:1/"});
    ASSERT_EQ(released.status, 0) << released.err;
  }

  // The manifest of version 2 with a patch from version 1 for each changed
  // file, the patches laid out in the repository and in its static tree.
  void SignV2() {
    for (const char* name : {"tool.bin", "app.log", "notes.txt", "same.txt"}) {
      const std::string data = testutil::ReadFile(m_dir.Join(std::string("src2/App/") + name));
      SSignedFile file;
      file.pathKey = std::string("/App/") + name;
      ASSERT_TRUE(Sha256(data.data(), data.size(), file.dataHash));
      file.dataLength = data.size();
      ASSERT_TRUE(Sha256("", 0, file.resourceHash));
      m_manifest.index[file.pathKey] = m_manifest.files.size();
      m_manifest.files.push_back(file);
    }
    for (const Change& change : m_changes) {
      std::string bytes;
      const SResult made = RunXdelta(
          XdeltaOptions(kVcdiffMaxWindow / 2),
          SString(m_dir.Join(std::string("src1/App/") + change.name).c_str()),
          SString(m_dir.Join(std::string("src2/App/") + change.name).c_str()), &bytes);
      ASSERT_TRUE(made.ok()) << made.error().c_str();
      SSignedPatch patch;
      patch.pathKey = std::string("/App/") + change.name;
      ASSERT_TRUE(Sha256(change.before.data(), change.before.size(), patch.baseHash));
      ASSERT_TRUE(Sha256(bytes.data(), bytes.size(), patch.patchHash));
      patch.patchLength = bytes.size();
      ASSERT_TRUE(Sha256(change.after.data(), change.after.size(), patch.targetHash));
      m_manifest.patchIndex[patch.pathKey].push_back(m_manifest.patches.size());
      m_manifest.patches.push_back(patch);
      const std::string hash = HashHex(bytes);
      m_patchPaths[change.name] = "patches/" + hash.substr(0, 2) + "/" + hash;
      m_patchHashes[change.name] = hash;
      m_dir.WriteFile("out2/" + m_patchPaths[change.name], bytes);
      m_dir.WriteFile("out2/static/" + m_patchPaths[change.name], bytes);
    }
  }

  // Replaces the bytes of `name`'s patch (in both trees) by others of the
  // same length, under the same name.
  void TamperWithPatch(const std::string& name) {
    for (const std::string tree : {"out2/", "out2/static/"}) {
      const std::string path = m_dir.Join(tree + m_patchPaths[name]);
      std::string bytes = testutil::ReadFile(path);
      bytes[bytes.size() / 2] ^= 0x01;
      fs::remove(path);
      m_dir.WriteFile(tree + m_patchPaths[name], bytes);
    }
  }

  std::string InstallV1() {
    const std::string location = m_dir.MakeDir("location" + std::to_string(++m_locations));
    SFileInstaller installer(SFileSpec(location.c_str()));
    m_v1.Accept(&installer);
    EXPECT_TRUE(installer.OpenArchive(m_dir.Join("out1/archives/app-1.0.pka").c_str()));
    EXPECT_TRUE(installer.UnpackAll(nullptr) && installer.CommitAll(nullptr))
        << installer.result().error().c_str();
    installer.FinishAll();
    return location;
  }

  // The package server over out2 (with its patches), holding each reply
  // `delayMs`; returns the source.
  std::string ServePackages(int delayMs = 0) {
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(m_repository.Load(m_dir.Join("out2"), &warnings, &error)) << error;
    m_server = std::make_unique<pkgserver::SPackageServer>(&m_repository, 4242);
    m_requestLog = std::make_unique<pkgserver::SRequestLog>(&m_requestLogText);
    pkgserver::SDaemonOptions options;
    options.delayMs = delayMs;
    m_daemon =
        std::make_unique<pkgserver::SHttpDaemon>(m_server.get(), options, m_requestLog.get());
    EXPECT_TRUE(m_daemon->Start(&error)) << error;
    return "http://127.0.0.1:" + std::to_string(m_daemon->port()) +
           "/tollan/cgi-bin/package.pl#app-2.0";
  }

  // The static tree of out2 served by `folder`; returns the source.
  std::string ServeStatic(nettest::LighttpdFolder* folder) {
    fs::copy(m_dir.Join("out2/static"), folder->root() + "/repo", fs::copy_options::recursive);
    EXPECT_TRUE(folder->Start());
    return "http://127.0.0.1:" + std::to_string(folder->port()) + "/repo/#app-2.0";
  }

  // Updates the installation at `location` to version 2 from `source`;
  // `beforeUnpacking` runs between the walk and the unpacking.
  bool Update(const std::string& location, const std::string& source,
              const SSignedManifest& manifest, SInstallProgress* progress = nullptr,
              const std::function<void()>& beforeUnpacking = nullptr) {
    SFileInstaller installer(SFileSpec(location.c_str()));
    const bool ok = TryUpdate(&installer, source, manifest, progress, beforeUnpacking);
    EXPECT_TRUE(ok) << installer.result().error().c_str();
    return ok;
  }
  // The same with the caller's installer, which may fail; a failed update
  // is rolled back.
  bool TryUpdate(SFileInstaller* installer, const std::string& source,
                 const SSignedManifest& manifest, SInstallProgress* progress = nullptr,
                 const std::function<void()>& beforeUnpacking = nullptr) {
    installer->SetSignedManifest(&manifest);
    m_v2.Accept(installer);
    m_plannedBytes = installer->TotalBytes();
    if (beforeUnpacking) beforeUnpacking();
    installer->UseServer(m_session, source.c_str(), "app-2.0");
    const bool ok = installer->UnpackAll(progress) && installer->CommitAll(progress);
    if (ok) {
      installer->FinishAll();
    } else {
      installer->RollBack();
    }
    return ok;
  }

  void ExpectVersion2(const std::string& location) {
    const install_test::Tree source = install_test::Snapshot(m_dir.Join("src2/App"));
    const install_test::Tree installed = install_test::Snapshot(location + "/App");
    EXPECT_EQ(installed.size(), source.size());
    for (const auto& [path, entry] : source) {
      auto it = installed.find(path);
      ASSERT_NE(it, installed.end()) << path;
      EXPECT_EQ(it->second.data, entry.data) << path;
    }
    // No scratch or temporary file stays behind.
    for (const auto& [path, entry] : installed) {
      EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
    }
  }

  // The static item name of `pathKey` in version 2's index.
  std::string StaticItemOf(const std::string& pathKey) {
    SStaticIndex index;
    EXPECT_TRUE(ParseStaticIndex(
        testutil::ReadFile(m_dir.Join("out2/static/archives/app-2.0.idx")), &index));
    for (const SStaticItem& item : index.items) {
      if (item.pathKey == pathKey) return StaticItemPath(item.name);
    }
    return std::string();
  }

  std::string Log() const { return testutil::ReadFile(m_dir.Join("run.log")); }

  testutil::ScratchDir m_dir;
  std::vector<Change> m_changes;
  SFileSet m_v1, m_v2;
  SSignedManifest m_manifest;
  std::map<std::string, std::string> m_patchPaths;   // file name -> patches/HH/HASH
  std::map<std::string, std::string> m_patchHashes;  // file name -> HASH
  int m_locations = 0;
  int64_t m_plannedBytes = 0;
  pkgserver::SRepository m_repository;
  std::unique_ptr<pkgserver::SPackageServer> m_server;
  std::ostringstream m_requestLogText;
  std::unique_ptr<pkgserver::SRequestLog> m_requestLog;
  std::unique_ptr<pkgserver::SHttpDaemon> m_daemon;
  ScopedTextUi m_ui;
  SNetSession m_session;
};

TEST_F(PatchUpdateTest, EachKindOfChangeIsMadeFromItsPatch) {
  nettest::LighttpdFolder web;
  const struct {
    const char* repository;
    std::string source;
  } repositories[] = {{"package server", ServePackages()}, {"static tree", ServeStatic(&web)}};
  for (const auto& repository : repositories) {
    SCOPED_TRACE(repository.repository);
    const std::string location = InstallV1();
    const std::string logBefore = Log();
    CountingProgress progress;
    ASSERT_TRUE(Update(location, repository.source, m_manifest, &progress));
    ExpectVersion2(location);
    const std::string log = Log().substr(logBefore.size());
    int64_t patchBytes = 0;
    for (const Change& change : m_changes) {
      SCOPED_TRACE(change.what);
      const std::string key = std::string("/App/") + change.name;
      EXPECT_NE(log.find("made " + key + " from a patch of the installed file"), std::string::npos)
          << log;
      patchBytes += static_cast<int64_t>(testutil::ReadFile(m_dir.Join("out2/" + m_patchPaths[change.name])).size());
    }
    // The page counts the patches' bytes: what was planned and what came.
    EXPECT_EQ(m_plannedBytes, patchBytes);
    EXPECT_EQ(progress.advanced, patchBytes);
    EXPECT_EQ(progress.added, 0);
  }
  // Each repository was asked for the patches and never for their items.
  const std::string served = m_requestLogText.str();
  web.Stop();
  const std::string fetched = web.AccessLog();
  for (const Change& change : m_changes) {
    SCOPED_TRACE(change.what);
    const std::string key = std::string("/App/") + change.name;
    EXPECT_NE(served.find("cmd=4 patch=" + m_patchHashes[change.name] + " -> 0"),
              std::string::npos)
        << served;
    EXPECT_EQ(served.find("key=" + key), std::string::npos) << served;
    EXPECT_NE(fetched.find("/repo/" + m_patchPaths[change.name]), std::string::npos) << fetched;
    EXPECT_EQ(fetched.find("/repo/" + StaticItemOf(key)), std::string::npos) << fetched;
  }
}

// Whatever keeps a patch from making the signed file, the file comes
// whole, the log says why, and nothing the patch made is placed.
TEST_F(PatchUpdateTest, AnyFailureFetchesTheWholeFile) {
  const std::string changed = "changed by the user\n";
  struct Case {
    const char* what;
    std::function<void()> spoil;                              // the repositories, once
    std::function<void(const std::string& location)> before;  // before the update
    std::function<void(const std::string& location)> during;  // after the walk
    const char* logged;
    bool tried;  // the patch was fetched before the whole file
  };
  const Case cases[] = {
      {"a base the user changed", nullptr,
       [&](const std::string& location) { WriteAt(location + "/App/tool.bin", changed); },
       nullptr, "no patch used for /App/tool.bin: the installed file is none of those", false},
      {"a base the user changed while the update ran", nullptr, nullptr,
       [&](const std::string& location) {
         WriteAt(location + "/App/tool.bin", m_changes[0].before.substr(0, 100000) + changed +
                                                 m_changes[0].before.substr(100000 + changed.size()));
       },
       "no patch used for /App/tool.bin: ", true},
      {"a patch tampered with under its name",
       [&]() { TamperWithPatch("tool.bin"); }, nullptr, nullptr,
       "no patch used for /App/tool.bin: the patch that arrived is not the one signed", true},
      {"a patch longer than signed, under its name",
       [&]() {
         for (const std::string tree : {"out2/", "out2/static/"}) {
           const std::string path = m_dir.Join(tree + m_patchPaths["tool.bin"]);
           const std::string bytes = testutil::ReadFile(path) + Random(70000, 9);
           fs::remove(path);
           m_dir.WriteFile(tree + m_patchPaths["tool.bin"], bytes);
         }
       },
       nullptr, nullptr, "no patch used for /App/tool.bin: the patch ", true},
      {"a patch the repository does not have",
       [&]() {
         fs::remove(m_dir.Join("out2/" + m_patchPaths["tool.bin"]));
         fs::remove(m_dir.Join("out2/static/" + m_patchPaths["tool.bin"]));
       },
       nullptr, nullptr, "no patch used for /App/tool.bin: the patch could not be fetched", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy of the trees for each case: one may spoil them.
    testutil::ScratchDir copy;
    fs::copy(m_dir.Join("out2"), copy.Join("saved"), fs::copy_options::recursive);
    if (c.spoil) c.spoil();
    for (const bool fromStatic : {false, true}) {
      SCOPED_TRACE(fromStatic ? "static tree" : "package server");
      const std::string location = InstallV1();
      if (c.before) c.before(location);
      nettest::LighttpdFolder web;
      m_requestLogText.str(std::string());
      if (m_daemon) m_daemon->Stop();
      const std::string source = fromStatic ? ServeStatic(&web) : ServePackages();
      const std::string logBefore = Log();
      CountingProgress progress;
      ASSERT_TRUE(Update(location, source, m_manifest, &progress,
                         c.during ? [&]() { c.during(location); } : std::function<void()>()));
      ExpectVersion2(location);
      const std::string log = Log().substr(logBefore.size());
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(log.find("made /App/tool.bin from a patch"), std::string::npos) << log;
      // The other files still come from their patches.
      EXPECT_NE(log.find("made /App/app.log from a patch"), std::string::npos) << log;
      if (!fromStatic) {
        EXPECT_NE(m_requestLogText.str().find("key=/App/tool.bin -> 0"), std::string::npos)
            << m_requestLogText.str();
      }
      // A fallback after the patch was tried adds the whole item back to
      // the total.
      EXPECT_EQ(progress.added > 0, c.tried);
      if (fromStatic) {
        web.Stop();
        EXPECT_NE(web.AccessLog().find("/repo/" + StaticItemOf("/App/tool.bin")),
                  std::string::npos);
      }
    }
    fs::remove_all(m_dir.Join("out2"));
    fs::copy(copy.Join("saved"), m_dir.Join("out2"), fs::copy_options::recursive);
  }
}

// A patch is a stranger's bytes until its hash is checked, before any of it
// is decoded: one whose bytes differ from the signed ones is refused even
// when it would make the signed file (here xdelta3's application header,
// which the decoder skips, holds one other byte of the same length).
TEST_F(PatchUpdateTest, APatchIsCheckedBeforeItIsDecoded) {
  std::vector<std::string> options;
  for (const std::string& option : XdeltaOptions(kVcdiffMaxWindow / 2)) {
    if (option != "-A") options.push_back(option);
  }
  std::string bytes;
  const SResult made = RunXdelta(options, SString(m_dir.Join("src1/App/tool.bin").c_str()),
                                 SString(m_dir.Join("src2/App/tool.bin").c_str()), &bytes);
  ASSERT_TRUE(made.ok()) << made.error().c_str();
  // The header: the magic, the indicator with the application header's bit,
  // its length in one byte, then the header itself.
  ASSERT_GT(bytes.size(), 8u);
  ASSERT_EQ(bytes[4] & 0x04, 0x04);
  ASSERT_LT(static_cast<uint8_t>(bytes[5]), 0x80);
  std::string other = bytes;
  other[6] = static_cast<char>(other[6] ^ 0x01);
  SSignedManifest manifest = m_manifest;
  SSignedPatch& patch = manifest.patches[manifest.patchIndex["/App/tool.bin"].front()];
  ASSERT_TRUE(Sha256(bytes.data(), bytes.size(), patch.patchHash));
  patch.patchLength = bytes.size();
  const std::string hash = HashHex(bytes);
  m_dir.WriteFile("out2/patches/" + hash.substr(0, 2) + "/" + hash, other);
  const std::string location = InstallV1();
  const std::string source = ServePackages();
  const std::string logBefore = Log();
  ASSERT_TRUE(Update(location, source, manifest));
  ExpectVersion2(location);
  const std::string log = Log().substr(logBefore.size());
  EXPECT_NE(log.find("no patch used for /App/tool.bin: the patch that arrived is not the one signed"),
            std::string::npos)
      << log;
  EXPECT_NE(m_requestLogText.str().find("cmd=4 patch=" + hash + " -> 0"), std::string::npos);
  EXPECT_NE(m_requestLogText.str().find("key=/App/tool.bin -> 0"), std::string::npos);
}

// Another user of the install folder may change a patch's scratch file
// there: the file system calls are wrapped to do so for each scratch file
// in the folder `g_folder` names, counting each change.
std::string* g_folder = nullptr;
std::string* g_linkTarget = nullptr;
std::atomic<int> g_changes{0};

// A link to `g_linkTarget` in the place of each file made new in the folder
// (the scratch files), as soon as it is made.
bool CreateNewFileThenLink(const char* path) {
  if (!file_system::DefaultSystemCalls().createNewFile(path)) return false;
  if (std::string(path).rfind(*g_folder, 0) == 0 && unlink(path) == 0 &&
      symlink(g_linkTarget->c_str(), path) == 0) {
    ++g_changes;
  }
  return true;
}

// One byte changed in each temporary file of the folder opened for reading
// (a scratch file read back for decoding, after its patch was checked).
file_system::FileHandle* OpenSpoilingScratch(const char* path, file_system::OpenMode mode) {
  const std::string name = path;
  if (mode == file_system::OpenMode::kRead && name.rfind(*g_folder, 0) == 0 &&
      name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
    std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(40);
    file.put('\x5A');
    if (file.good()) ++g_changes;
  }
  return file_system::DefaultSystemCalls().openFile(path, mode);
}

TEST_F(PatchUpdateTest, AScratchFileChangedByAnotherUserGivesThemNothing) {
  const std::string kept = "another user's file\n";
  std::string victim = m_dir.WriteFile("victim", kept);
  g_linkTarget = &victim;
  struct Case {
    const char* what;
    void (*hook)(file_system::Calls* calls);
    // The log line of each changed file: "PREFIX/App/NAMESUFFIX".
    const char* prefix;
    const char* suffix;
  };
  const Case cases[] = {
      {"a link in its place: the patch is never written through it",
       [](file_system::Calls* calls) { calls->createNewFile = &CreateNewFileThenLink; },
       "made ", " from a patch"},
      {"bytes changed after the patch was checked: they are not decoded as the patch",
       [](file_system::Calls* calls) { calls->openFile = &OpenSpoilingScratch; },
       "no patch used for ", ": the patch that arrived is not the one signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string location = InstallV1();
    std::string folder = location + "/App/";
    g_folder = &folder;
    g_changes = 0;
    // Set before the server's threads start and put back after they end:
    // they read the same table.
    file_system::Calls& calls = file_system::SystemCalls();
    const file_system::Calls saved = calls;
    c.hook(&calls);
    const std::string source = ServePackages();
    const std::string logBefore = Log();
    const bool updated = Update(location, source, m_manifest);
    m_daemon->Stop();
    calls = saved;
    ASSERT_TRUE(updated);
    EXPECT_EQ(g_changes.load(), static_cast<int>(m_changes.size()));
    EXPECT_EQ(testutil::ReadFile(victim), kept);
    ExpectVersion2(location);
    const std::string log = Log().substr(logBefore.size());
    for (const Change& change : m_changes) {
      EXPECT_NE(log.find(std::string(c.prefix) + "/App/" + change.name + c.suffix),
                std::string::npos)
          << log;
    }
  }
}

// A patcher whose target name was taken by someone else before it could
// make it fails the attempt and leaves that file alone.
TEST_F(PatchUpdateTest, APatcherLeavesATargetItDidNotMake) {
  const std::string taken = m_dir.WriteFile("taken.tmp", "someone else's\n");
  const std::string scratch = m_dir.WriteFile("scratch.tmp", "");
  const std::string location = InstallV1();
  const SSignedPatch& patch = m_manifest.patches.front();
  SItemPatcher patcher(m_session, ServePackages().c_str(), "app-2.0");
  patcher.Start(patch, *m_manifest.Find(patch.pathKey),
                SString((location + patch.pathKey).c_str()), SString(scratch.c_str()),
                SString(taken.c_str()), nullptr);
  ASSERT_TRUE(patcher.Ended());
  EXPECT_EQ(patcher.Finish(), SItemPatcher::kFailed);
  EXPECT_EQ(testutil::ReadFile(taken), "someone else's\n");
  EXPECT_FALSE(fs::exists(scratch));
}

// Each patch costs a round trip: against a server that holds each reply,
// several patches are on their way at once, each file is still made from
// its own patch, and the progress counts each patch's bytes once.
TEST_F(PatchUpdateTest, SeveralPatchesAreFetchedAtOnce) {
  const std::string location = InstallV1();
  const std::string source = ServePackages(/*delayMs=*/100);
  const std::string logBefore = Log();
  CountingProgress progress;
  SFileInstaller installer(SFileSpec(location.c_str()));
  ASSERT_TRUE(TryUpdate(&installer, source, m_manifest, &progress))
      << installer.result().error().c_str();
  EXPECT_GT(installer.PeakPatchesInFlight(), 1u);
  ExpectVersion2(location);
  const std::string log = Log().substr(logBefore.size());
  for (const Change& change : m_changes) {
    SCOPED_TRACE(change.what);
    EXPECT_NE(log.find(std::string("made /App/") + change.name + " from a patch"),
              std::string::npos)
        << log;
    EXPECT_EQ(m_requestLogText.str().find(std::string("key=/App/") + change.name),
              std::string::npos);
  }
  EXPECT_EQ(progress.advanced, m_plannedBytes);
  EXPECT_EQ(progress.added, 0);
}

// A cancel while the patches are on their way (some still held by the
// server, some arriving or decoding) stops them all: the installation is
// left as version 1 made it, with no scratch or temporary file.
TEST_F(PatchUpdateTest, ACancelWhilePatchesAreOnTheirWayLeavesNothingPlaced) {
  // Cancels once the first bytes of a patch arrived.
  class CancellingProgress : public SInstallProgress {
   public:
    void Advance(int64_t count) override { advanced += count; }
    bool IsCancelled() override { return advanced > 0; }
    int64_t advanced = 0;
  };
  const std::string location = InstallV1();
  const install_test::Tree before = install_test::Snapshot(location);
  const std::string source = ServePackages(/*delayMs=*/100);
  CancellingProgress progress;
  SFileInstaller installer(SFileSpec(location.c_str()));
  EXPECT_FALSE(TryUpdate(&installer, source, m_manifest, &progress));
  EXPECT_TRUE(installer.result().cancelled());
  EXPECT_GT(installer.PeakPatchesInFlight(), 1u);
  EXPECT_EQ(install_test::Diff(before, install_test::Snapshot(location)), "");
}

// A manifest without patches (a server without a STEM.psig) installs
// whole files, as before.
TEST_F(PatchUpdateTest, AManifestWithoutPatchesFetchesWholeFiles) {
  SSignedManifest whole = m_manifest;
  whole.patches.clear();
  whole.patchIndex.clear();
  const std::string location = InstallV1();
  const std::string source = ServePackages();
  const std::string logBefore = Log();
  ASSERT_TRUE(Update(location, source, whole));
  ExpectVersion2(location);
  EXPECT_EQ(Log().substr(logBefore.size()).find("patch"), std::string::npos);
  for (const Change& change : m_changes) {
    EXPECT_NE(m_requestLogText.str().find(std::string("key=/App/") + change.name + " -> 0"),
              std::string::npos);
  }
  EXPECT_EQ(m_requestLogText.str().find("cmd=4"), std::string::npos);
}

}  // namespace
