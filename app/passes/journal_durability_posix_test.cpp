// A power cut at any point of an update or an uninstall leaves, after the
// next start's recovery, the product wholly as it was or wholly as the run
// left it. The cut is simulated below the file system call table
// (framework/power_loss_for_test.h): what the run wrote but never synced is
// lost, a file reverting to its last synced bytes and a folder to its last
// synced names. Every change of the
// run is cut at in turn, once with every unsynced write lost and once with
// the journal's own writes reaching the disk while the rest is lost: the
// journal's syncs must hold in either order.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/com_session.h"
#include "app/passes/install_pass.h"
#include "app/passes/installer_leftovers.h"
#include "app/passes/journal_recovery.h"
#include "app/records/list_scan.h"
#include "app/passes/pass_host_for_test.h"
#include "app/passes/uninstall_pass.h"
#include "app/records/uninstall_records.h"
#include "framework/file_faults_for_test.h"
#include "framework/power_loss_for_test.h"
#include "install/install_test_support_for_test.h"
#include "install/shortcuts.h"
#include "net/url.h"
#include "registry/installed_registry.h"
#include "tests/test_util.h"

namespace {

using install_test::ProductFile;

// The scan of an uninstall index needs nothing from outside.
class SNoServerHost : public SListScanHost {
 public:
  void ProductIdentified(const SProductIdentity&) override {}
  SString DefaultServerUrl() override { return SString(); }
  bool FetchList(const SString&, std::string*) override { return false; }
};

// The product's files as the next start leaves them: the install location,
// the installed-product registry and the installer's records, shortcuts and
// registry stand-in below HOME. The journal folder is left out: its locks
// stay, and that no journal stays is checked on its own.
using Files = std::map<std::string, std::string>;

class JournalDurabilityTest : public testing::Test {
 protected:
  void SetUp() override {
    StartComSession();
    m_home = testutil::HermeticHome();
    ASSERT_FALSE(m_home.empty());
    SetRegistryPathForTesting(SString(m_dir.Join("inet_registry").c_str()));
    SStartMenuFolder startMenu;
    if (startMenu.Get()) SFileSpec(startMenu.folder().GetPath()).Delete(true);
    m_when = install_test::RecentDate();
    m_location = m_dir.MakeDir("programs");
    ASSERT_EQ(m_dir.Join("").rfind(m_home + "/", 0), 0u) << "the scratch folder is below HOME";
    m_scratch = m_dir.Join("").substr(m_home.size() + 1);
    m_homeBefore = SPowerLoss::SaveTree(m_home);
  }
  void TearDown() override {
    // Nothing of this test's product stays for the next test in this HOME.
    SPowerLoss::PutTree(m_home, m_homeBefore);
    while (IsRegistryOpen()) CloseRegistry();
    SetRegistryPathForTesting(SString());
    EndComSession();
  }

  // Version 1 or 2 of the product: one file kept, one replaced, one new
  // in a new folder.
  std::vector<ProductFile> Version(int version) const {
    const SDateTime date = m_when - (version == 1 ? 86400 : 0);
    std::vector<ProductFile> files = {
        {"same.txt", "unchanged", m_when - 86400},
        {"bin/tool", version == 1 ? "tool one" : "tool two, longer", date},
        {"docs/readme.txt", version == 1 ? "readme 1" : "readme 2", date},
    };
    if (version == 2) files.push_back({"plugins/extra/new.dat", "new in two", date});
    for (int i = 0; i < m_spread; ++i) {
      files.push_back({"spread/d" + std::to_string(i) + "/f.dat", "spread", date});
    }
    return files;
  }

  // A run, made ready (its archive built) before the power is watched.
  using Run = std::function<SResult()>;

  Run PrepareInstall(int version) {
    auto state = std::make_shared<SRunState>();
    PrepareInstallState(version, state.get());
    return [state] {
      SRecordingPassHost host;
      SInstallPass pass(*state, host, nullptr);
      return pass.Run();
    };
  }

  SResult Install(int version) { return PrepareInstall(version)(); }

  void PrepareInstallState(int version, SRunState* out) {
    SRunState& state = *out;
    state.mode = kModeInstall;
    state.product.code = "app";
    state.product.name = "App";
    state.product.installName = "App";
    state.topItemName = "App";
    state.installLocation = SFileSpec(SString(m_location.c_str()));
    SOfferedFileset offered;
    offered.fileset = std::make_unique<SFileSet>();
    const std::string archive = m_dir.Join("app" + std::to_string(version) + ".pka");
    install_test::BuildProduct(archive, "App", Version(version), offered.fileset.get());
    offered.fileset->code = "app";
    offered.fileset->name = "App";
    offered.fileset->version = version == 1 ? 0x01000000 : 0x02000000;
    offered.source = SUrl::FromFilePath(SString(archive.c_str())).Text();
    state.filesets.push_back(std::move(offered));
  }

  Files ProductFiles() const {
    Files files;
    for (const auto& [rel, item] : SPowerLoss::SaveTree(m_home)) {
      if (item.folder || rel.find("/Journal/") != std::string::npos) continue;
      const bool product = rel.rfind(m_scratch + "programs/", 0) == 0 ||
                           rel.rfind(m_scratch + "inet_registry", 0) == 0 ||
                           rel.rfind(".local/", 0) == 0 || rel.rfind(".config/", 0) == 0;
      if (product) files[rel] = item.link ? "link to " + item.bytes : item.bytes;
    }
    return files;
  }

  // Uninstalls the product from its uninstall index, as its uninstall entry
  // starts it.
  SResult Uninstall() {
    SFileSpec sandbox;
    if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder)) return SResult::Failure("no index");
    const std::string index =
        std::string(sandbox.GetPath().c_str()) + "Uninstall/app/" + kUninstallIndexName;
    SRunState state;
    SNoServerHost scanHost;
    SListScan scan(state, scanHost, "Updater", "1.0");
    if (scan.Scan(testutil::ReadFile(index).c_str(), false) != SListScanResult::kOk ||
        state.mode != kModeUninstall) {
      return SResult::Failure("no index");
    }
    state.installLocation = SFileSpec(SString(m_location.c_str()));
    SRecordingPassHost host;
    return UninstallProduct(state, host);
  }

  // Runs `run` from the state at hand cut at each of its changes in turn,
  // then recovers as the next start does: each time the product files are
  // those before the run or those after it, and no journal is left.
  void EveryCutLeavesOldOrNew(const std::function<Run()>& prepare) {
    const SPowerLoss::Tree oldTree = SPowerLoss::SaveTree(m_home);
    const Files oldFiles = ProductFiles();
    // The run without a cut: what it leaves, and how many changes it makes.
    int changes = 0;
    {
      const Run run = prepare();
      SPowerLoss power(m_home);
      const SResult result = run();
      ASSERT_TRUE(result.ok()) << result.error().c_str();
      changes = power.Changes();
    }
    const Files newFiles = ProductFiles();
    ASSERT_NE(oldFiles, newFiles);

    struct Variant {
      const char* name;
      std::function<bool(const std::string&)> wholeFile;
    };
    const Variant variants[] = {
        {"every unsynced write lost", {}},
        {"the journal written out first",
         [](const std::string& path) {
           return path.size() > 4 && path.compare(path.size() - 4, 4, ".jnl") == 0;
         }},
    };
    for (const Variant& variant : variants) {
      int endedNew = 0;
      // One past the last change: the run ends, and only then the power.
      for (int cut = 1; cut <= changes + 1; ++cut) {
        SCOPED_TRACE(std::string(variant.name) + ", power cut at change " +
                     std::to_string(cut) + " of " + std::to_string(changes));
        SPowerLoss::PutTree(m_home, oldTree);
        {
          const Run run = prepare();
          SPowerLoss power(m_home);
          power.CutAt(cut);
          run();
          power.Apply(variant.wholeFile);
        }
        RecoverInterruptedRuns([](const SString&) {});
        // The next start also ends by taking away the installer's own files
        // once no product remains: a cut during that clean-up (which no
        // journal covers) may bring back an empty registry file.
        RemoveInstallerWhenUnused();
        EXPECT_FALSE(JournalLeft());
        const Files files = ProductFiles();
        if (files == newFiles) {
          ++endedNew;
          continue;
        }
        EXPECT_EQ(files, oldFiles) << "neither old nor new:\n against the old:\n"
                                   << Describe(oldFiles, files) << " against the new:\n"
                                   << Describe(newFiles, files);
        if (files != oldFiles || JournalLeft()) break;  // one broken state tells enough
      }
      // The cut after the last change keeps what the run did.
      EXPECT_GT(endedNew, 0) << variant.name;
    }
  }

  bool JournalLeft() const {
    for (const auto& [rel, item] : SPowerLoss::SaveTree(m_home)) {
      if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".jnl") == 0) return true;
    }
    return false;
  }

  static std::string Describe(const Files& expected, const Files& actual) {
    std::string text;
    for (const auto& [rel, bytes] : expected) {
      auto it = actual.find(rel);
      if (it == actual.end()) {
        text += "  missing " + rel + "\n";
      } else if (it->second != bytes) {
        text += "  changed " + rel + "\n";
      }
    }
    for (const auto& [rel, bytes] : actual) {
      if (expected.count(rel) == 0) text += "  extra " + rel + "\n";
    }
    return text;
  }

  testutil::ScratchDir m_dir;
  std::string m_home;
  SPowerLoss::Tree m_homeBefore;
  std::string m_scratch;  // the scratch folder relative to HOME, with "/"
  std::string m_location;
  SDateTime m_when = 0;
  // Folders "spread/dN" each with one file, added to every version.
  int m_spread = 0;
};

TEST_F(JournalDurabilityTest, APowerCutAnywhereInAnUpdateLeavesTheOldOrTheNewProduct) {
  ASSERT_TRUE(Install(1).ok());
  EveryCutLeavesOldOrNew([this] { return PrepareInstall(2); });
}

// What the journal waits for is the same for a product of one folder and
// of many: the folders' names reach the disk with one sync of their volume,
// not one sync each (thousands of folders made a fresh install wait for
// thousands of disk writes).
TEST_F(JournalDurabilityTest, TheSyncsOfAnInstallDoNotGrowWithItsFolders) {
  auto syncsOfFreshInstall = [this](int folders) {
    SPowerLoss::PutTree(m_home, m_homeBefore);
    m_spread = folders;
    const Run run = PrepareInstall(1);
    SFileFaults faults;
    EXPECT_TRUE(run().ok());
    return faults.Count(SFileFaults::kSyncFolder) + faults.Count(SFileFaults::kSyncFile) +
           faults.Count(SFileFaults::kSyncVolumeOf);
  };
  // The first run of the process makes what it keeps for the next ones.
  syncsOfFreshInstall(1);
  const int few = syncsOfFreshInstall(1);
  EXPECT_GT(few, 0);
  EXPECT_EQ(syncsOfFreshInstall(12), few);
}

TEST_F(JournalDurabilityTest, APowerCutAnywhereInAnUninstallLeavesTheProductOrNothing) {
  ASSERT_TRUE(Install(2).ok());
  EveryCutLeavesOldOrNew([this] { return Run([this] { return Uninstall(); }); });
}

}  // namespace
