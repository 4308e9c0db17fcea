// The uninstall pass over a product installed and recorded as the
// installation pass records it, with its index read back by the list scan
// as a run started from the uninstall entry reads it.
#include "app/passes/uninstall_pass.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/passes/installer_state.h"
#include "app/trust/release_pin.h"
#include "app/records/list_scan.h"
#include "app/passes/pass_host_for_test.h"
#include "app/passes/run_steps_for_test.h"
#include "app/records/uninstall_records.h"
#include "framework/file_spec.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "framework/system_registry.h"
#include "install/install_test_support_for_test.h"
#include "install/item_cache.h"
#include "packlist/pack_entry.h"
#include "registry/installed_registry.h"
#include "tests/test_util.h"

namespace {

using install_test::Snapshot;

// The scan of an index needs nothing from outside.
class SNoServerHost : public SListScanHost {
 public:
  void ProductIdentified(const SProductIdentity&) override {}
  SString DefaultServerUrl() override { return SString(); }
  bool FetchList(const SString&, std::string*) override { return false; }
};

// One installed file: its path below App and its bytes.
struct InstalledFile {
  std::string path;
  std::string data;
};

class UninstallPassTest : public testing::Test {
 protected:
  void SetUp() override {
    SetRegistryPathForTesting(m_dir.Join("inet_registry").c_str());
    m_product.code = "upass";
    m_product.name = "Demo Product";
    m_product.version = 0x01000000;
    m_location = m_dir.MakeDir("location");
    m_app = m_location + kPathSeparator + "App";
    SFileSpec sandbox;
    ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
    m_folder = std::string(sandbox.GetPath().c_str()) + "Uninstall" + kPathSeparator + "upass" +
               kPathSeparator;
  }
  void TearDown() override {
    DeleteUninstallFolder(m_product.code);
    SSystemRegistry::DeleteKey(SRegistryRoot::kLocalMachine,
                               SString(kUninstallKeyPath) + "\\Demo Product");
    for (const std::string& code : m_others) {
      DeleteUninstallFolder(code.c_str());
      SSystemRegistry::DeleteKey(SRegistryRoot::kLocalMachine,
                                 SString(kUninstallKeyPath) + "\\Other " + code.c_str());
    }
    while (IsRegistryOpen()) CloseRegistry();
    SetRegistryPathForTesting(SString());
  }

  // Places `files` under App as the installation pass would, and records
  // them: the registry records and the uninstall lists.
  void Install(const char* code, const char* name, bool optional,
               const std::vector<InstalledFile>& files) {
    auto set = std::make_unique<SFileSet>();
    set->code = code;
    set->name = name;
    set->version = m_product.version;
    auto root = std::make_unique<SPackFolder>();
    root->name = "App";
    root->destination = kDestApplication;
    SPackFolder* rootFolder = root.get();
    set->SetRoot(std::move(root));
    for (const InstalledFile& f : files) {
      // A file already there with these bytes is kept, as the installation
      // pass keeps an up-to-date file.
      const std::string rel = m_appInDir + "/" + f.path;
      const bool current =
          testutil::FileExists(m_dir.Join(rel)) && testutil::ReadFile(m_dir.Join(rel)) == f.data;
      const std::string full = current ? m_dir.Join(rel) : m_dir.WriteFile(rel, f.data);
      SFileSpec disk(full.c_str());
      auto file = std::make_unique<SPackFile>();
      SPackFolder* parent = install_test::FolderOfPath(rootFolder, f.path, &file->name);
      file->datalen = static_cast<int32_t>(f.data.size());
      file->mdate = disk.GetModificationDate();
      file->cdate = disk.GetCreationDate();
      parent->AddChild(std::move(file));
    }
    ASSERT_TRUE(SetName(m_product.code, m_product.name));
    ASSERT_TRUE(SetInstall(m_product.code, SFileSpec(m_app.c_str())));
    ASSERT_TRUE(SetVersion(code, set->version));
    ASSERT_TRUE(RecordInstalledFileSet(m_product, *set, optional, optional ? "Extras" : ""));
  }

  // Installs and records another product, "Other CODE", whose one fileset
  // places `files` under App in the folder `locationInDir` of the scratch
  // folder.
  void InstallOther(const std::string& code, const std::string& locationInDir,
                    const std::vector<InstalledFile>& files) {
    const SProductIdentity saved = m_product;
    const std::string savedApp = m_app;
    m_product.code = code.c_str();
    m_product.name = ("Other " + code).c_str();
    m_appInDir = locationInDir + "/App";
    m_app = m_dir.Join(m_appInDir);
    m_others.push_back(code);
    Install(code.c_str(), m_product.name.c_str(), false, files);
    m_product = saved;
    m_app = savedApp;
    m_appInDir = "location/App";
  }

  // Uninstalls the product `code`, installed in `locationInDir`,
  // completely, as its own run would; answers how it ended (OutcomeOf).
  std::string UninstallOther(const std::string& code, const std::string& locationInDir) {
    SFileSpec sandbox;
    EXPECT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
    const std::string index = std::string(sandbox.GetPath().c_str()) + "Uninstall" +
                              kPathSeparator + code + kPathSeparator + "_.pkl";
    SRunState state;
    SNoServerHost scanHost;
    SListScan scan(state, scanHost, "Updater", "1.0");
    EXPECT_EQ(scan.Scan(testutil::ReadFile(index).c_str(), false), SListScanResult::kOk);
    state.installLocation = SFileSpec(m_dir.Join(locationInDir).c_str());
    SRecordingPassHost host;
    return OutcomeOf(UninstallProduct(state, host));
  }

  // The run that Windows starts on the uninstall entry: the index read by
  // the list scan, the install location the folder that holds App.
  void LoadIndex() {
    const std::string text = testutil::ReadFile(m_folder + "_.pkl");
    ASSERT_FALSE(text.empty());
    SNoServerHost scanHost;
    SListScan scan(m_state, scanHost, "Updater", "1.0");
    ASSERT_EQ(scan.Scan(text.c_str(), false), SListScanResult::kOk);
    ASSERT_EQ(m_state.mode, kModeUninstall);
    m_state.installLocation = SFileSpec(m_location.c_str());
  }

  // Chooses Partial Uninstall with the filesets of `codes` marked.
  void MarkForRemoval(const std::vector<std::string>& codes) {
    m_state.customChoice = true;
    for (SOfferedFileset& offered : m_state.filesets) {
      offered.selected = false;
      for (const std::string& code : codes) {
        if (code == offered.fileset->code.c_str()) offered.selected = true;
      }
    }
  }

  bool HasEntry() const {
    SString value;
    return SSystemRegistry::ReadString(SRegistryRoot::kLocalMachine,
                                       SString(kUninstallKeyPath) + "\\Demo Product",
                                       "UninstallString", &value);
  }
  static bool HasRecord(const char* code) {
    SVersion version = 0;
    return GetVersion(code, &version);
  }
  std::string App(const std::string& rel) const { return m_app + "/" + rel; }

  testutil::ScratchDir m_dir;
  std::string m_location;
  std::string m_app;
  std::string m_folder;
  std::string m_appInDir = "location/App";
  std::vector<std::string> m_others;
  SProductIdentity m_product;
  SRunState m_state;
  SRecordingPassHost m_host;
};

TEST_F(UninstallPassTest, ACompleteUninstallRemovesFilesFoldersRecordsEntryAndLists) {
  Install("upass", "Demo Product", false, {{"a.txt", "a"}, {"bin/deep/tool.exe", "tool"}});
  Install("docs", "Docs", true, {{"docs/readme.txt", "readme"}});
  ASSERT_TRUE(HasEntry());
  LoadIndex();
  ASSERT_EQ(m_state.filesets.size(), 2u);

  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  EXPECT_FALSE(testutil::FileExists(m_app));
  EXPECT_TRUE(testutil::FileExists(m_location));
  EXPECT_FALSE(HasRecord("upass"));
  EXPECT_FALSE(HasRecord("docs"));
  SFileSpec install;
  EXPECT_FALSE(GetInstall("upass", &install));
  EXPECT_FALSE(HasEntry());
  EXPECT_FALSE(testutil::FileExists(m_folder));

  ASSERT_EQ(m_host.questions.size(), 1u);
  EXPECT_EQ(m_host.questions[0], "Are you sure you want to uninstall Demo Product?");
  ASSERT_EQ(m_host.statuses.size(), 3u);
  EXPECT_EQ(m_host.statuses[0].text, "Determining files that need to be uninstalled...");
  EXPECT_EQ(m_host.statuses[1].text, "Uninstalling Demo Product...");
  EXPECT_EQ(m_host.statuses[2].text, "Demo Product was successfully uninstalled!");
  EXPECT_FALSE(m_host.statuses[2].isError);
}

// Records an interrupted update kept go with their product; another
// product's stay.
TEST_F(UninstallPassTest, TheProductsItemCacheGoesWithIt) {
  InstallOther("other", "elsewhere", {{"o.txt", "o"}});
  Install("upass", "Demo Product", false, {{"a.txt", "a"}});
  const char* name = "0123456789abcdef0123456789abcdef";
  for (const char* code : {"upass", "other"}) {
    SItemCache cache;
    ASSERT_TRUE(OpenItemCache(code, 0, &cache));
    std::unique_ptr<SByteSink> sink = cache.Recording(name, 4, std::make_unique<SNullSink>());
    ASSERT_TRUE(sink->Write("kept", 4) && sink->Finish(true));
  }
  LoadIndex();
  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  EXPECT_FALSE(testutil::FileExists(ItemCacheFolderPath("upass").c_str()));
  EXPECT_TRUE(testutil::FileExists(std::string(ItemCacheFolderPath("other").c_str()) +
                                   kPathSeparator + name));
  EXPECT_EQ(UninstallOther("other", "elsewhere"), "ok");
  EXPECT_FALSE(testutil::FileExists(ItemCacheFolderPath("other").c_str()));
}

// A product's pin to its publisher's release metadata goes with its record
// (as its publisher key does), so that the last uninstall leaves no state
// behind; another product's pin stays.
TEST_F(UninstallPassTest, TheProductsReleasePinGoesWithIt) {
  InstallOther("other", "elsewhere", {{"o.txt", "o"}});
  Install("upass", "Demo Product", false, {{"a.txt", "a"}});
  SReleasePin pin;
  pin.rootText = "{}";
  for (const char* code : {"upass", "other"}) ASSERT_TRUE(SaveReleasePin(code, pin));
  const std::string folder = ReleasePinFolderPath().c_str();
  LoadIndex();
  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  SReleasePin read;
  EXPECT_EQ(LoadReleasePin("upass", &read), SPinLookup::kNone);
  EXPECT_EQ(LoadReleasePin("other", &read), SPinLookup::kPinned);
  EXPECT_EQ(UninstallOther("other", "elsewhere"), "ok");
  EXPECT_EQ(LoadReleasePin("other", &read), SPinLookup::kNone);
  EXPECT_FALSE(testutil::FileExists(folder));
}

TEST_F(UninstallPassTest, CompleteIsChosenUnlessPartialIsChosenForOptionalFilesets) {
  // Partial Uninstall chosen, but nothing optional: everything goes.
  Install("upass", "Demo Product", false, {{"a.txt", "a"}});
  Install("more", "More", false, {{"more.txt", "m"}});
  LoadIndex();
  ASSERT_EQ(m_state.optionalCount, 0);
  MarkForRemoval({"more"});
  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  EXPECT_FALSE(testutil::FileExists(m_app));
  EXPECT_FALSE(HasEntry());
  EXPECT_FALSE(testutil::FileExists(m_folder));
}

TEST_F(UninstallPassTest, APartialUninstallKeepsWhatTheRemainingFilesetsList) {
  Install("upass", "Demo Product", false, {{"a.txt", "a"}, {"shared.dll", "shared"}});
  Install("docs", "Docs", true,
          {{"docs/readme.txt", std::string(4000, 'r')},
           {"shared.dll", "shared"},
           {"docs/Sub/x.txt", "x"}});
  // The entry's size is what an uninstall would remove: both filesets now,
  // only the remaining one after the partial uninstall.
  const SString key = SString(kUninstallKeyPath) + "\\Demo Product";
  uint32_t kib = 0;
  ASSERT_TRUE(
      SSystemRegistry::ReadNumber(SRegistryRoot::kLocalMachine, key, "EstimatedSize", &kib));
  EXPECT_EQ(kib, 4u);
  LoadIndex();
  MarkForRemoval({"docs"});

  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  EXPECT_FALSE(testutil::FileExists(App("docs")));
  EXPECT_TRUE(testutil::FileExists(App("shared.dll")));
  EXPECT_TRUE(testutil::FileExists(App("a.txt")));
  // The product stays installed and uninstallable; only the removed
  // fileset's list, line and record are gone.
  EXPECT_TRUE(HasEntry());
  EXPECT_TRUE(HasRecord("upass"));
  EXPECT_FALSE(HasRecord("docs"));
  EXPECT_FALSE(testutil::FileExists(m_folder + "docs.pkl"));
  EXPECT_TRUE(testutil::FileExists(m_folder + "upass.pkl"));
  EXPECT_EQ(testutil::ReadFile(m_folder + "_.pkl"),
            "\xEF\xBB\xBF<uninstall>\r\n"
            "<product code=\"upass\" name=\"Demo Product\" version=\"1.0\">\r\n"
            "\t<fileset code=\"upass\" filesrc=\"upass.pkl\" name=\"Demo Product\" "
            "version=\"1.0\" uninstall>\r\n"
            "\t</fileset>\r\n"
            "</product>\r\n");
  EXPECT_EQ(m_host.statuses.back().text, "Demo Product was successfully uninstalled!");
  ASSERT_TRUE(
      SSystemRegistry::ReadNumber(SRegistryRoot::kLocalMachine, key, "EstimatedSize", &kib));
  EXPECT_EQ(kib, 1u);

  // The rest goes with a complete uninstall started from the new index.
  m_state = SRunState();
  LoadIndex();
  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  EXPECT_FALSE(testutil::FileExists(m_app));
  EXPECT_FALSE(HasEntry());
}

TEST_F(UninstallPassTest, AFileTheUserEditedStaysWithItsFolder) {
  Install("upass", "Demo Product", false, {{"a.txt", "a"}, {"notes/notes.txt", "mine"}});
  SFileSpec notes(App("notes/notes.txt").c_str());
  ASSERT_TRUE(notes.SetModificationDate(notes.GetModificationDate() + 60));
  LoadIndex();
  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  EXPECT_TRUE(testutil::FileExists(App("notes/notes.txt")));
  EXPECT_FALSE(testutil::FileExists(App("a.txt")));
  EXPECT_FALSE(HasEntry());
}

TEST_F(UninstallPassTest, AMissingOrUnreadableListStopsBeforeAnythingIsRemoved) {
  struct Case {
    const char* label;
    const char* replacement;  // null: the list is deleted
  } cases[] = {{"missing", nullptr}, {"unreadable", "no list here"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Install("upass", "Demo Product", false, {{"a.txt", "a"}});
    Install("docs", "Docs", true, {{"docs/readme.txt", "readme"}});
    if (c.replacement == nullptr) {
      ASSERT_TRUE(SFileSpec((m_folder + "docs.pkl").c_str()).Delete(false));
    } else {
      SFileStream out;
      ASSERT_TRUE(out.Open((m_folder + "docs.pkl").c_str(), SFileStream::kWrite));
      out.Write(c.replacement, static_cast<int64_t>(std::string(c.replacement).size()));
      ASSERT_TRUE(out.Close());
    }
    const install_test::Tree before = Snapshot(m_location);
    const install_test::Tree recordsBefore = Snapshot(m_folder);
    m_state = SRunState();
    m_host.statuses.clear();
    LoadIndex();

    const SResult result = UninstallProduct(m_state, m_host);
    EXPECT_EQ(OutcomeOf(result), "failed");
    EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
    EXPECT_EQ(install_test::Diff(recordsBefore, Snapshot(m_folder)), "");
    EXPECT_TRUE(HasEntry());
    EXPECT_TRUE(HasRecord("upass"));
    ASSERT_FALSE(m_host.statuses.empty());
    EXPECT_EQ(m_host.statuses.back().text, "Failed to compile list of files!");
    EXPECT_TRUE(m_host.statuses.back().isError);
    EXPECT_EQ(std::string(result.error().c_str()), "Failed to compile list of files!");
  }
}

TEST_F(UninstallPassTest, AFailedRemovalKeepsEveryListSoTheUninstallCanRunAgain) {
  Install("upass", "Demo Product", false, {{"a.txt", "a"}});
  Install("docs", "Docs", false, {{"docs/readme.txt", "readme"}, {"z.txt", "z"}});
  // The user made a file read-only that the list did not lock: it cannot
  // be removed.
  SFileSpec locked(App("z.txt").c_str());
  ASSERT_TRUE(locked.Lock());
  LoadIndex();
  const SResult result = UninstallProduct(m_state, m_host);
  EXPECT_EQ(OutcomeOf(result), "failed");
  ASSERT_FALSE(m_host.statuses.empty());
  EXPECT_EQ(m_host.statuses.back().text,
            "An error occurred while uninstalling Demo Product!\r\rFailed to delete file \"z.txt\".");
  EXPECT_TRUE(m_host.statuses.back().isError);
  EXPECT_EQ(std::string(result.error().c_str()), "Failed to delete file \"z.txt\".");
  // The first fileset's files are gone, but its list stays with the others.
  EXPECT_FALSE(testutil::FileExists(App("a.txt")));
  EXPECT_TRUE(testutil::FileExists(m_folder + "upass.pkl"));
  EXPECT_TRUE(testutil::FileExists(m_folder + "docs.pkl"));
  EXPECT_TRUE(HasEntry());
  EXPECT_TRUE(HasRecord("upass"));

  // Once the file can go, the same index finishes the job.
  ASSERT_TRUE(locked.Unlock());
  m_state = SRunState();
  LoadIndex();
  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
  EXPECT_FALSE(testutil::FileExists(m_app));
  EXPECT_FALSE(testutil::FileExists(m_folder));
}

// Two products that place the same file share it: it stays while another
// installed product records it, and goes with the last one. A product
// installed elsewhere that records the same path key shares nothing.
TEST_F(UninstallPassTest, AFileAnotherProductRecordsStaysUntilItsLastOwnerGoes) {
  struct Case {
    const char* what;
    bool partial;
  } cases[] = {{"complete uninstall", false}, {"partial uninstall", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::ScratchDir logDir;
    const std::string log = logDir.Join("run.log");
    Install("upass", "Demo Product", false, {{"a.txt", "a"}, {"Suite/common.txt", "common"}});
    Install("docs", "Docs", true,
            {{"docs/readme.txt", "readme"}, {"Suite/docs-common.txt", "docs common"}});
    InstallOther("upass2", "location",
                 {{"b.txt", "b"}, {"Suite/common.txt", "common"},
                  {"Suite/docs-common.txt", "docs common"}});
    InstallOther("upass3", "elsewhere", {{"a.txt", "a"}, {"docs/readme.txt", "readme"}});
    m_state = SRunState();
    LoadIndex();
    if (c.partial) MarkForRemoval({"docs"});

    ASSERT_TRUE(OpenRunLog(SString(log.c_str())));
    EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
    CloseRunLog();
    EXPECT_TRUE(testutil::FileExists(App("Suite/docs-common.txt")));
    EXPECT_FALSE(testutil::FileExists(App("docs/readme.txt")));
    EXPECT_TRUE(testutil::FileExists(App("Suite/common.txt")));
    EXPECT_EQ(testutil::FileExists(App("a.txt")), c.partial);
    EXPECT_TRUE(testutil::FileExists(App("b.txt")));
    EXPECT_TRUE(testutil::FileExists(m_dir.Join("elsewhere/App/a.txt")));
    EXPECT_NE(testutil::ReadFile(log).find(
                  "skipped /App/Suite/docs-common.txt (still recorded by the installed product "
                  "upass2)"),
              std::string::npos)
        << testutil::ReadFile(log);

    // The last owner takes the shared files with it.
    EXPECT_EQ(UninstallOther("upass2", "location"), "ok");
    EXPECT_FALSE(testutil::FileExists(App("Suite/docs-common.txt")));
    EXPECT_FALSE(testutil::FileExists(App("b.txt")));
    EXPECT_EQ(testutil::FileExists(App("Suite/common.txt")), c.partial);
    if (c.partial) {
      m_state = SRunState();
      LoadIndex();
      EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
    }
    EXPECT_FALSE(testutil::FileExists(m_app));
    EXPECT_EQ(UninstallOther("upass3", "elsewhere"), "ok");
    EXPECT_FALSE(testutil::FileExists(m_dir.Join("elsewhere/App")));
  }
}

// The installer's copies in the sandbox folder serve every product of the
// maker: they go with the last product, and stay while another remains.
TEST_F(UninstallPassTest, TheInstallerGoesWithTheLastProductOfTheMaker) {
  struct Case {
    const char* what;
    bool otherProduct;
  } cases[] = {{"another product remains", true}, {"the last product goes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have taken the sandbox folder away.
    SFileSpec sandbox;
    ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
    const std::vector<SString> programs = InstallerProgramPaths();
    ASSERT_EQ(programs.size(), 2u);
    for (const SString& program : programs) {
      std::ofstream(program.c_str(), std::ios::binary) << "program";
      ASSERT_TRUE(testutil::FileExists(program.c_str()));
    }
    Install("upass", "Demo Product", false, {{"a.txt", "a"}});
    // The installer's own fileset is recorded with no product of its own.
    ASSERT_TRUE(SetVersion("UPASS_SETUP", 0x01000000));
    if (c.otherProduct) InstallOther("upass2", "elsewhere", {{"b.txt", "b"}});
    m_state = SRunState();
    LoadIndex();

    EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "ok");
    for (const SString& program : programs) {
      EXPECT_EQ(testutil::FileExists(program.c_str()), c.otherProduct) << program.c_str();
    }
    EXPECT_EQ(testutil::FileExists(m_dir.Join("inet_registry")), c.otherProduct);
    if (c.otherProduct) {
      SFileSpec other;
      EXPECT_TRUE(GetInstall("upass2", &other));
      EXPECT_EQ(UninstallOther("upass2", "elsewhere"), "ok");
      for (const SString& program : programs) {
        EXPECT_FALSE(testutil::FileExists(program.c_str())) << program.c_str();
      }
      EXPECT_FALSE(testutil::FileExists(m_dir.Join("inet_registry")));
    }
  }
}

TEST_F(UninstallPassTest, NoAtTheQuestionChangesNothing) {
  Install("upass", "Demo Product", false, {{"a.txt", "a"}});
  Install("docs", "Docs", true, {{"docs/readme.txt", "readme"}});
  LoadIndex();
  const install_test::Tree before = Snapshot(m_location);
  const install_test::Tree recordsBefore = Snapshot(m_folder);
  m_host.answer = false;
  EXPECT_EQ(OutcomeOf(UninstallProduct(m_state, m_host)), "cancelled");
  EXPECT_EQ(install_test::Diff(before, Snapshot(m_location)), "");
  EXPECT_EQ(install_test::Diff(recordsBefore, Snapshot(m_folder)), "");
  EXPECT_TRUE(HasEntry());
  EXPECT_TRUE(HasRecord("upass"));
  EXPECT_TRUE(HasRecord("docs"));
  EXPECT_TRUE(m_host.statuses.empty());
}

}  // namespace
