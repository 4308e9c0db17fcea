// The installation pass over real archives in a scratch folder: what it
// plans, fetches, commits and records, and that a cancel or a failure leaves
// the installed product exactly as it was.
#include "app/passes/install_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/com_session.h"
#include "app/records/journal.h"
#include "app/passes/pass_host_for_test.h"
#include "app/passes/run_steps_for_test.h"
#include "app/passes/installer_state.h"
#include "app/passes/self_update.h"
#include "app/records/uninstall_records.h"
#include "framework/file_faults_for_test.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "install/item_cache.h"
#include "install/shortcuts.h"
#include "install/install_test_support_for_test.h"
#include "net/url.h"
#include "registry/installed_registry.h"
#include "string_ids.h"
#include "tests/test_util.h"

namespace {

using install_test::ProductFile;
using install_test::Snapshot;
using install_test::Tree;

// Stands in for renaming and restarting the running program.
class FakeSelfUpdate : public SSelfUpdateSteps {
 public:
  const SFileSpec& program() const override { return m_program; }
  bool RenameRunningProgram() override {
    calls.push_back("aside");
    return canMoveAside;
  }
  bool HandOffToRenameHelper(const SRunState&, SPassHost& host) override {
    calls.push_back("rename helper");
    host.Quit();
    return true;
  }
  bool FinishPass(const SRunState&, bool passSucceeded, SPassHost& host) override {
    if (!passSucceeded) {
      calls.push_back("back");
      return true;
    }
    calls.push_back("restart");
    host.Quit();
    return true;
  }
  void SetProgram(const std::string& path) { m_program = SFileSpec(path.c_str()); }

  bool canMoveAside = true;
  std::vector<std::string> calls;

 private:
  SFileSpec m_program;
};

class InstallPassTest : public testing::Test {
 protected:
  void SetUp() override {
    // Shortcuts are shell link objects on Windows.
    StartComSession();
    SetRegistryPathForTesting(SString(m_dir.Join("inet_registry").c_str()));
    // Shortcuts of earlier tests go: each test sees only its own.
    SStartMenuFolder startMenu;
    if (startMenu.Get()) SFileSpec(startMenu.folder().GetPath()).Delete(true);
    m_when = install_test::RecentDate();
    m_location = m_dir.MakeDir("programs");
    m_state.mode = kModeInstall;
    m_state.product.code = "app";
    m_state.product.name = "App";
    m_state.product.installName = "App";
    m_state.topItemName = "App";
    m_state.installLocation = SFileSpec(SString(m_location.c_str()));
  }
  void TearDown() override {
    SetRegistryPathForTesting(SString());
    EndComSession();
  }

  // Adds an offered fileset `code` at `version` whose archive holds `files`
  // below the folder "App".
  void Offer(const std::string& code, SVersion version, const std::vector<ProductFile>& files,
             bool uninstall = false) {
    SOfferedFileset offered;
    offered.fileset = std::make_unique<SFileSet>();
    const std::string archive = m_dir.Join(code + std::to_string(version) + ".pka");
    install_test::BuildProduct(archive, "App", files, offered.fileset.get());
    offered.fileset->code = code.c_str();
    offered.fileset->name = code.c_str();
    offered.fileset->version = version;
    offered.fileset->uninstall = uninstall ? 1 : 0;
    offered.source = SUrl::FromFilePath(SString(archive.c_str())).Text();
    m_state.filesets.push_back(std::move(offered));
  }

  // Runs one pass; answers how it ended (OutcomeOf) and keeps its error.
  std::string RunPass(SSelfUpdateSteps* selfUpdate = nullptr) {
    SInstallPass pass(m_state, m_host, selfUpdate);
    const SResult result = pass.Run();
    m_plannedFiles = pass.plannedFiles();
    m_error = result.error();
    return OutcomeOf(result);
  }

  // A file of an older installation, dated a day before the offered one.
  std::string PlaceOld(const std::string& rel, const std::string& data) {
    const std::string path = m_dir.WriteFile("programs/App/" + rel, data);
    EXPECT_TRUE(SFileSpec(path.c_str()).SetModificationDate(m_when - 86400));
    return path;
  }

  std::string Installed(const std::string& rel) const { return m_dir.Join("programs/App/" + rel); }

  static SVersion RecordedVersion(const char* code) {
    SVersion version = 0;
    GetVersion(code, &version);
    return version;
  }

  testutil::ScratchDir m_dir;
  std::string m_location;
  SDateTime m_when = 0;
  SRunState m_state;
  SRecordingPassHost m_host;
  uint32_t m_plannedFiles = 0;
  // The error text of the last pass.
  SString m_error;
};

TEST_F(InstallPassTest, InstallsRecordsAndThenHasNothingLeftToDo) {
  ProductFile tool("bin/tool", "tool", m_when);
  tool.linkKind = kLinkDefault;  // its shortcut exists after the first pass
  Offer("app", 0x01000000, {{"readme.txt", "hello", m_when}, tool});
  ASSERT_EQ(RunPass(), "ok") << m_error.c_str();
  EXPECT_EQ(testutil::ReadFile(Installed("readme.txt")), "hello");
  EXPECT_EQ(testutil::ReadFile(Installed("bin/tool")), "tool");
  EXPECT_EQ(m_plannedFiles, 2u);
  EXPECT_EQ(m_host.filesLeft, 0u);
  EXPECT_TRUE(m_host.Shown("progress: Install App... 2"));
  EXPECT_TRUE(m_host.Shown("status: Determining files that need to be installed..."));
  EXPECT_EQ(RecordedVersion("app"), 0x01000000u);
  SFileSpec install;
  ASSERT_TRUE(GetInstall("app", &install));
  EXPECT_TRUE(install.Equals(SFileSpec(SString(m_dir.Join("programs/App").c_str()))))
      << install.GetPath().c_str();

  // A second pass finds everything in place: no progress page at all.
  m_host.log.clear();
  ASSERT_EQ(RunPass(), "ok");
  EXPECT_EQ(m_plannedFiles, 0u);
  EXPECT_FALSE(m_host.Shown("cancel button"));
  EXPECT_TRUE(m_host.Shown("exit button"));
}

// A shortcut that cannot be made (here a folder stands where it goes) fails
// the pass with that error, while the installed files and records stay.
TEST_F(InstallPassTest, AShortcutThatCannotBeMadeIsReportedAndTheFilesKept) {
  SStartMenuFolder startMenu;
  ASSERT_TRUE(startMenu.Get());
  SFileSpec blocker(startMenu.folder().GetPath() + ShortcutNameFor("App"));
  ASSERT_TRUE(blocker.CreateFolder());
  ProductFile tool("bin/tool", "tool", m_when);
  tool.linkKind = kLinkDefault;
  Offer("app", 0x01000000, {{"readme.txt", "hello", m_when}, tool});
  EXPECT_EQ(RunPass(), "failed");
  EXPECT_STREQ(m_error.c_str(),
               "Failed to create link to file \"tool\".\rThe installed files are kept.");
  EXPECT_EQ(testutil::ReadFile(Installed("readme.txt")), "hello");
  EXPECT_EQ(testutil::ReadFile(Installed("bin/tool")), "tool");
  EXPECT_EQ(RecordedVersion("app"), 0x01000000u);
  SFileSpec install;
  EXPECT_TRUE(GetInstall("app", &install));
  EXPECT_TRUE(m_host.Shown("exit button"));
}

// The run log names every file placed, replaced and kept, and marks the
// first error of a failed pass.
TEST_F(InstallPassTest, TheRunLogTellsWhatHappenedToEachFile) {
  const std::string log = m_dir.Join("run.log");
  ASSERT_TRUE(OpenRunLog(SString(log.c_str())));
  const std::string old = PlaceOld("old.txt", "old");
  Offer("app", 0x01000000, {{"new.txt", "hello", m_when}, {"old.txt", "newer", m_when}});
  ASSERT_EQ(RunPass(), "ok");
  ASSERT_EQ(RunPass(), "ok");
  m_state.filesets[0].source = "ftp://example/app.pka";
  PlaceOld("old.txt", "old again");
  EXPECT_EQ(RunPass(), "failed");
  CloseRunLog();
  const std::string text = testutil::ReadFile(log);
  for (const std::string& line : std::vector<std::string>{"placed " + Installed("new.txt") + " (5 bytes)", "replaced " + old + " (5 bytes)",
        "kept " + Installed("new.txt") + " (up to date, 5 bytes)", "planned 2 files, ",
        "result: succeeded", "first error: The files of \"app\" cannot be found.",
        "result: failed"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
  }
}

TEST_F(InstallPassTest, SharedFileIsPlannedAndFetchedOnce) {
  Offer("app", 0x01000000, {{"shared.dll", "shared", m_when}, {"app.exe", "app", m_when}});
  Offer("extra", 0x01000000, {{"shared.dll", "shared", m_when}, {"extra.txt", "x", m_when}});
  ASSERT_EQ(RunPass(), "ok") << m_error.c_str();
  EXPECT_EQ(m_plannedFiles, 3u);
  EXPECT_EQ(std::count(m_host.items.begin(), m_host.items.end(), "shared.dll"), 1);
  EXPECT_EQ(testutil::ReadFile(Installed("extra.txt")), "x");
}

TEST_F(InstallPassTest, NewerInstalledFilesetIsLeftAlone) {
  ASSERT_TRUE(SetVersion("extra", 0x02000000));
  Offer("app", 0x01000000, {{"app.exe", "app", m_when}});
  Offer("extra", 0x01000000, {{"extra.txt", "x", m_when}});
  ASSERT_EQ(RunPass(), "ok");
  EXPECT_EQ(m_plannedFiles, 1u);
  EXPECT_FALSE(testutil::FileExists(Installed("extra.txt")));
  EXPECT_EQ(RecordedVersion("extra"), 0x02000000u);
}

TEST_F(InstallPassTest, UnselectedFilesetIsNotInstalled) {
  Offer("app", 0x01000000, {{"app.exe", "app", m_when}});
  Offer("docs", 0x01000000, {{"manual.txt", "m", m_when}});
  m_state.filesets[1].selected = false;
  ASSERT_EQ(RunPass(), "ok");
  EXPECT_FALSE(testutil::FileExists(Installed("manual.txt")));
  EXPECT_EQ(RecordedVersion("docs"), 0u);
}

TEST_F(InstallPassTest, UpdateLeavesOutOptionalFilesetNeverInstalled) {
  m_state.mode = kModeUpdate;
  ASSERT_TRUE(SetVersion("tools", 0x01000000));
  Offer("app", 0x01000000, {{"app.exe", "app", m_when}});
  Offer("docs", 0x01000000, {{"manual.txt", "m", m_when}});
  Offer("tools", 0x01000000, {{"tool.exe", "t", m_when}});
  m_state.filesets[1].optional = true;
  m_state.filesets[2].optional = true;
  ASSERT_EQ(RunPass(), "ok");
  EXPECT_FALSE(testutil::FileExists(Installed("manual.txt")));
  EXPECT_TRUE(testutil::FileExists(Installed("tool.exe")));
  EXPECT_TRUE(testutil::FileExists(Installed("app.exe")));
}

// The copy an install handed over to (after a self-update) reads its list
// in update mode: a component the user chose (marked default there) is
// still installed, one only optional is not.
TEST_F(InstallPassTest, HandOffFromAnInstallInstallsTheChosenComponents) {
  m_state.mode = kModeUpdate;
  m_state.fromHandOff = true;
  Offer("app", 0x01000000, {{"app.exe", "app", m_when}});
  Offer("docs", 0x01000000, {{"manual.txt", "m", m_when}});
  Offer("tools", 0x01000000, {{"tool.exe", "t", m_when}});
  m_state.filesets[0].isDefault = false;
  m_state.filesets[1].optional = true;
  m_state.filesets[1].isDefault = true;
  m_state.filesets[2].optional = true;
  m_state.filesets[2].isDefault = false;
  ASSERT_EQ(RunPass(), "ok");
  EXPECT_TRUE(testutil::FileExists(Installed("app.exe")));
  EXPECT_TRUE(testutil::FileExists(Installed("manual.txt")));
  EXPECT_FALSE(testutil::FileExists(Installed("tool.exe")));
}

// Cancel confirmed while the second fileset is fetched: nothing of the old
// installation changes, nothing new stays, nothing is recorded.
TEST_F(InstallPassTest, CancelDuringFetchingChangesNothing) {
  PlaceOld("app.exe", "old app");
  const Tree before = Snapshot(m_location);
  Offer("app", 0x01000000, {{"app.exe", "new app", m_when}});
  Offer("extra", 0x01000000, {{"sub/extra.txt", "x", m_when}});
  m_host.onBeginItem = [this] {
    if (m_host.items.size() == 2) m_state.results.cancelled = true;
  };
  EXPECT_EQ(RunPass(), "cancelled");
  EXPECT_EQ(Snapshot(m_location), before) << install_test::Diff(before, Snapshot(m_location));
  EXPECT_EQ(RecordedVersion("app"), 0u);
  SFileSpec install;
  EXPECT_FALSE(GetInstall("app", &install));
}

// A click on Cancel, confirmed, at different moments of the pass. It is
// handled where the page handles input (the host's HandleInput); until
// Cancel goes away it rolls everything back, afterwards the pass finishes.
TEST_F(InstallPassTest, ACancelConfirmedBeforeTheCommitAlwaysRollsBack) {
  struct Case {
    const char* name;
    // Clicked when this many files are left to fetch (3: at the start).
    uint32_t clickedAtFilesLeft;
    // Clicked only once Cancel has gone away (the commit has begun).
    bool afterCancelGoes;
    bool rolledBack;
  } cases[] = {
      {"before the items are done", 2, false, true},
      {"as the last item is fetched", 1, false, true},
      {"just after the last item ended", 0, false, true},
      {"after the commit began", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m_dir.Join("programs"));
    m_location = m_dir.MakeDir("programs");
    SetRegistryPathForTesting(SString(m_dir.Join(std::string("registry ") + c.name).c_str()));
    PlaceOld("one.txt", "old one");
    const Tree before = Snapshot(m_location);
    m_state.filesets.clear();
    Offer("app", 0x01000000,
          {{"one.txt", "new one", m_when}, {"two.txt", "two", m_when}, {"three.txt", "3", m_when}});
    m_host = SRecordingPassHost();
    bool clicked = false;
    bool handled = false;
    // The click waits in the window's queue until the page next handles
    // input; the question it asks is answered Yes.
    m_host.onFilesLeft = [&] {
      if (!c.afterCancelGoes && m_host.filesLeft == c.clickedAtFilesLeft) clicked = true;
    };
    // The page handles input in the progress calls (the window lets its
    // loop run there) and wherever the pass asks it to.
    m_host.onHandleInput = [&] {
      if (!clicked || handled) return;
      handled = true;
      if (!m_host.Shown("cancel disabled")) m_state.results.cancelled = true;
    };
    m_host.onBeginItem = m_host.onHandleInput;
    m_host.onRepaint = [&] {
      if (c.afterCancelGoes && m_host.Shown("cancel disabled")) clicked = true;
    };
    const std::string answer = RunPass();
    if (c.rolledBack) {
      EXPECT_TRUE(handled);
      EXPECT_EQ(answer, "cancelled");
      EXPECT_EQ(Snapshot(m_location), before) << install_test::Diff(before, Snapshot(m_location));
      EXPECT_EQ(RecordedVersion("app"), 0u);
    } else {
      EXPECT_EQ(answer, "ok");
      EXPECT_EQ(testutil::ReadFile(Installed("one.txt")), "new one");
      EXPECT_EQ(RecordedVersion("app"), 0x01000000u);
    }
  }
}

// A rename that fails while the second of three filesets is committed: the
// first error is reported, every job is rolled back, and no shortcut or
// registry record is written.
TEST_F(InstallPassTest, CommitFailureRollsEveryFilesetBack) {
  PlaceOld("one.txt", "old one");
  const Tree before = Snapshot(m_location);
  ProductFile linked("one.txt", "new one", m_when);
  linked.linkKind = kLinkDefault;
  Offer("one", 0x01000000, {linked});
  Offer("two", 0x01000000, {{"two.txt", "two", m_when}});
  Offer("three", 0x01000000, {{"three.txt", "three", m_when}});
  std::string answer;
  {
    SFileFaults faults;
    // Commit renames: the backup and the new file of one.txt, then two.txt.
    faults.FailNth(SFileFaults::kMoveItem, 3);
    answer = RunPass();
  }
  EXPECT_EQ(answer, "failed");
  EXPECT_FALSE(m_error.IsEmpty());
  EXPECT_EQ(Snapshot(m_location), before) << install_test::Diff(before, Snapshot(m_location));
  for (const char* code : {"one", "two", "three", "app"}) EXPECT_EQ(RecordedVersion(code), 0u);
  SStartMenuFolder startMenu;
  std::vector<SString> shortcuts;
  if (startMenu.Get()) startMenu.folder().ListChildren(&shortcuts);
  EXPECT_TRUE(shortcuts.empty()) << shortcuts.front().c_str();
}

// A first install that does not happen takes away what it made on the
// way: the chosen location (made only when the pass starts), the maker's
// Start Menu folder, the registry file that records nothing and the
// journal folder. One that succeeds keeps the location it made.
TEST_F(InstallPassTest, AFirstInstallThatDoesNotHappenLeavesNothingOfItsOwn) {
  struct Case {
    const char* what;
    bool cancel;
    bool failCommit;
    const char* answer;
  } cases[] = {
      {"cancelled while fetching", true, false, "cancelled"},
      {"failed while committing", false, true, "failed"},
      {"installed", false, false, "ok"},
  };
  const std::string fresh = m_dir.Join("fresh");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SStartMenuFolder startMenu;
    if (startMenu.Get()) SFileSpec(startMenu.folder().GetPath()).Delete(true);
    SString menuFolder;
    ASSERT_TRUE(StartMenuMakerFolderPath(&menuFolder));
    ASSERT_FALSE(testutil::FileExists(menuFolder.c_str()));
    SFileSpec journal;
    if (JournalFolder(false, &journal)) journal.Delete(true);
    m_state.filesets.clear();
    m_state.installLocation = SFileSpec(SString(fresh.c_str()));
    ASSERT_TRUE(m_state.installLocation.IsValid());
    ProductFile linked("one.txt", "one", m_when);
    linked.linkKind = kLinkDefault;
    Offer("app", 0x01000000, {linked, {"two.txt", "two", m_when}}, true);
    m_host.onBeginItem = [this, &c] {
      if (c.cancel && m_host.items.size() == 2) m_state.results.cancelled = true;
    };
    std::string answer;
    {
      SFileFaults faults;
      if (c.failCommit) faults.FailNth(SFileFaults::kMoveItem, 2);
      answer = RunPass();
    }
    EXPECT_EQ(answer, c.answer);
    const bool installed = std::string(c.answer) == "ok";
    EXPECT_EQ(testutil::FileExists(fresh), installed);
    EXPECT_EQ(testutil::FileExists(menuFolder.c_str()), installed);
    EXPECT_EQ(testutil::FileExists(m_dir.Join("inet_registry")), installed);
    SFileSpec sandbox;
    ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
    EXPECT_EQ(testutil::FileExists(std::string(sandbox.GetPath().c_str()) + "Journal"), installed);
  }
  DeleteUninstallFolder("app");
}

// Records an interrupted run kept for this product serve the next try of
// the pass: they stay while it fails or is cancelled, and go once it has
// succeeded.
TEST_F(InstallPassTest, TheItemCacheStaysUntilThePassSucceeds) {
  Offer("app", 0x01000000, {{"one.txt", "one", m_when}, {"two.txt", "two", m_when}}, true);
  ASSERT_EQ(RunPass(), "ok");
  struct Case {
    const char* what;
    bool cancel;
    bool failCommit;
    const char* answer;
  } cases[] = {
      {"cancelled while fetching", true, false, "cancelled"},
      {"failed while committing", false, true, "failed"},
      {"succeeded", false, false, "ok"},
  };
  const std::string folder = ItemCacheFolderPath("app").c_str();
  ASSERT_FALSE(folder.empty());
  const std::string record = folder + kPathSeparator + "0123456789abcdef0123456789abcdef";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SItemCache cache;
    ASSERT_TRUE(OpenItemCache("app", 0, &cache));
    std::unique_ptr<SByteSink> sink = cache.Recording(
        "0123456789abcdef0123456789abcdef", 4, std::make_unique<SNullSink>());
    ASSERT_TRUE(sink->Write("kept", 4) && sink->Finish(true));
    ASSERT_TRUE(testutil::FileExists(record));
    // An update: a file changed since.
    m_state.filesets.clear();
    m_state.mode = kModeUpdate;
    Offer("app", 0x02000000, {{"one.txt", "one, changed", m_when + 60}, {"two.txt", "two", m_when}},
          true);
    m_host.onBeginItem = [this, &c] {
      if (c.cancel) m_state.results.cancelled = true;
    };
    std::string answer;
    {
      SFileFaults faults;
      if (c.failCommit) faults.FailNth(SFileFaults::kMoveItem, 2);
      answer = RunPass();
    }
    m_state.results.cancelled = false;
    EXPECT_EQ(answer, c.answer);
    const bool succeeded = std::string(c.answer) == "ok";
    EXPECT_EQ(testutil::FileExists(record), !succeeded);
    EXPECT_EQ(testutil::FileExists(folder), !succeeded);
  }
  DeleteUninstallFolder("app");
}

// The cache keeps what it holds, but takes no room the pass's own files
// need: on a volume without room to spare it keeps nothing new.
TEST_F(InstallPassTest, TheItemCacheLeavesThePassTheRoomItsFilesNeed) {
  Offer("app", 0x01000000, {{"one.txt", "one", m_when}}, true);
  ASSERT_EQ(RunPass(), "ok");
  const char* kept = "0123456789abcdef0123456789abcdef";
  const char* fresh = "fedcba9876543210fedcba9876543210";
  const auto keep = [](SItemCache* cache, const char* name, const std::string& bytes) {
    std::unique_ptr<SByteSink> sink = cache->Recording(
        name, static_cast<int64_t>(bytes.size()), std::make_unique<SNullSink>());
    return sink->Write(bytes.data(), bytes.size()) && sink->Finish(true);
  };
  {
    SItemCache cache;
    ASSERT_TRUE(OpenItemCache("app", 0, &cache));
    ASSERT_TRUE(keep(&cache, kept, "four"));
  }
  SItemCache cache;
  // More than any volume has free.
  ASSERT_TRUE(OpenItemCache("app", int64_t{1} << 62, &cache));
  EXPECT_TRUE(cache.Contains(kept));
  EXPECT_EQ(cache.limitBytes(), 4);
  keep(&cache, fresh, "five!");
  EXPECT_FALSE(cache.Contains(fresh));
  EXPECT_TRUE(cache.Contains(kept));
  EXPECT_EQ(cache.totalBytes(), 4);
  RemoveItemCache("app");
  EXPECT_FALSE(testutil::FileExists(ItemCacheFolderPath("app").c_str()));
  DeleteUninstallFolder("app");
}

TEST_F(InstallPassTest, UnusableSourceFailsBeforeAnythingMoves) {
  Offer("app", 0x01000000, {{"app.exe", "app", m_when}});
  m_state.filesets[0].source = "ftp://example/app.pka";
  EXPECT_EQ(RunPass(), "failed");
  EXPECT_STREQ(m_error.c_str(), "The files of \"app\" cannot be found.");
  EXPECT_FALSE(testutil::FileExists(Installed("app.exe")));
}

// The running installer is one of the files to replace: it is moved aside,
// only its fileset is installed, and the pass restarts into the new copy.
TEST_F(InstallPassTest, SelfUpdateRunsOnlyTheInstallersFileset) {
  FakeSelfUpdate selfUpdate;
  selfUpdate.SetProgram(PlaceOld("Updater", "old updater"));
  Offer("app", 0x01000000, {{"app.exe", "app", m_when}});
  Offer("updater", 0x01000000, {{"Updater", "new updater", m_when}});
  ASSERT_EQ(RunPass(&selfUpdate), "ok") << m_error.c_str();
  EXPECT_EQ(selfUpdate.calls, (std::vector<std::string>{"aside", "restart"}));
  EXPECT_EQ(testutil::ReadFile(Installed("Updater")), "new updater");
  EXPECT_FALSE(testutil::FileExists(Installed("app.exe")));
  EXPECT_EQ(m_host.quits, 1);
}

// The uninstall entry starts the installer in the sandbox folder: when no
// fileset put one there, the running installer copies itself (and the
// rename helper beside it) there; one already there is left as it is.
TEST_F(InstallPassTest, TheEntrysProgramIsPlacedWhenNoFilesetPlacesIt) {
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  const std::string updaterName = SString(kStrUpdaterProgram).c_str();
  const std::string helperName = SString(kStrRenameProgram).c_str();
  const std::string updater = std::string(sandbox.GetPath().c_str()) + updaterName;
  const std::string helper = std::string(sandbox.GetPath().c_str()) + helperName;
  struct Case {
    const char* what;
    bool helperBeside;
    const char* alreadyThere;  // null: the sandbox holds no installer
    const char* expectedUpdater;
    bool expectedHelper;
  } cases[] = {
      {"with the helper", true, nullptr, "running installer", true},
      {"without a helper", false, nullptr, "running installer", false},
      {"one already placed", true, "placed by a fileset", "placed by a fileset", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(updater);
    std::filesystem::remove(helper);
    testutil::ScratchDir dist;
    FakeSelfUpdate selfUpdate;
    selfUpdate.SetProgram(dist.WriteFile(updaterName, "running installer"));
    if (c.helperBeside) dist.WriteFile(helperName, "helper");
    if (c.alreadyThere != nullptr) std::ofstream(updater, std::ios::binary) << c.alreadyThere;
    m_state.filesets.clear();
    // Each case installs a new app.exe, so that every pass has work to do.
    Offer("app", 0x01000000, {{"app.exe", c.what, m_when}}, true);
    ASSERT_EQ(RunPass(&selfUpdate), "ok") << m_error.c_str();
    EXPECT_EQ(testutil::ReadFile(updater), c.expectedUpdater);
    EXPECT_EQ(testutil::FileExists(helper), c.expectedHelper);
    if (c.expectedHelper) {
      EXPECT_EQ(testutil::ReadFile(helper), "helper");
    }
    // Nothing half-copied is left beside them.
    std::vector<SString> names;
    ASSERT_TRUE(sandbox.ListChildren(&names));
    for (const SString& name : names) EXPECT_FALSE(name.EndsWith(".tmp")) << name.c_str();
  }
  std::filesystem::remove(updater);
  std::filesystem::remove(helper);
  RemoveUninstallEntry(m_state.product, {});
  DeleteUninstallFolder(m_state.product.code);
}

// The running installer was renamed aside for its new copy and the pass then
// fails: the self-update puts the running installer back under its name, and
// neither the new copy nor the renamed one is left.
TEST_F(InstallPassTest, AFailedSelfUpdatePassPutsTheRunningInstallerBack) {
  const std::string program = PlaceOld("Updater", "old updater");
  const Tree before = Snapshot(m_location);
  Offer("updater", 0x01000000, {{"Updater", "new updater", m_when}});
  SSelfUpdate selfUpdate{SFileSpec(program.c_str())};
  std::string answer;
  {
    SFileFaults faults;
    // The first rename moves the running installer aside; the next, in the
    // commit, fails.
    faults.FailNth(SFileFaults::kMoveItem, 2);
    answer = RunPass(&selfUpdate);
  }
  EXPECT_EQ(answer, "failed");
  EXPECT_FALSE(selfUpdate.IsRenamed());
  EXPECT_EQ(testutil::ReadFile(program), "old updater");
  EXPECT_EQ(Snapshot(m_location), before) << install_test::Diff(before, Snapshot(m_location));
  EXPECT_EQ(m_host.quits, 0);
}

TEST_F(InstallPassTest, SelfUpdateWithoutRenameHandsOverAndFails) {
  FakeSelfUpdate selfUpdate;
  selfUpdate.canMoveAside = false;
  selfUpdate.SetProgram(PlaceOld("Updater", "old updater"));
  Offer("updater", 0x01000000, {{"Updater", "new updater", m_when}});
  EXPECT_EQ(RunPass(&selfUpdate), "failed");
  EXPECT_STREQ(m_error.c_str(), "Failed to prepare for self-update!");
  EXPECT_EQ(selfUpdate.calls, (std::vector<std::string>{"aside", "rename helper"}));
  EXPECT_EQ(testutil::ReadFile(Installed("Updater")), "old updater");
}

TEST_F(InstallPassTest, WithoutAUsableLocationThePassFailsBeforeItBegins) {
  Offer("app", 0x01000000, {{"app.exe", "app", m_when}});
  m_state.installLocation.Clear();
  EXPECT_EQ(RunPass(), "failed");
  EXPECT_STREQ(m_error.c_str(), "The destination folder is invalid.");
  EXPECT_TRUE(m_host.log.empty());
}

}  // namespace
