// The installer's run sequence driven as in text mode: lists on disk, input
// lines, the printed texts, and steps of later stages played by a fake.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/updater_app.h"
#include "framework/file_spec.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/text/text_backend.h"
#include "registry/installed_registry.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool.h"

namespace {

// Plays the steps of later stages with fixed answers and records the calls.
struct SFakeSteps {
  // Answer of the install pass. The default kUnavailable makes Act return before Finish, so no
  // start and no message follows.
  SStepAnswer pass = SStepAnswer::kUnavailable;
  // Written to the pass's error out-parameter on every call; it stays empty unless a case sets it.
  SString passError;
  // Answer of starting the product. It is kFailed by default, so a start reports failure unless a
  // case says otherwise.
  SStepAnswer start = SStepAnswer::kFailed;
  // Answer of finding the default location. kUnavailable makes Ask return before the choice page
  // is shown.
  SStepAnswer location = SStepAnswer::kUnavailable;
  // Answer of fetching a list. kUnavailable makes FetchList give up at once, without asking
  // whether to retry.
  SStepAnswer fetch = SStepAnswer::kUnavailable;
  // Copied into the fetch's output on every call, whatever the fetch answers.
  std::string fetched;
  // Every call in order as a short name, with the URL for fetches. Cases compare it whole against
  // their expected sequence.
  std::vector<std::string> calls;
};
// Points at the fixture's fake while a test runs and is null otherwise. The steps come from an
// argument-free factory function, so they can reach the fake only through this pointer.
SFakeSteps* g_fake = nullptr;

// Records each call in g_fake and answers with its fixed fields. g_fake must be set before any
// step runs.
class SForwardingSteps : public SRunSteps {
 public:
  // Leaves the location untouched; only the answer comes from the fake.
  SStepAnswer FindDefaultLocation(SUpdaterWindow&, SFileSpec*) override {
    g_fake->calls.push_back("location");
    return g_fake->location;
  }
  // The choice page always counts as shown.
  SStepAnswer ShowChoicePage(SUpdaterWindow&) override {
    g_fake->calls.push_back("choice");
    return SStepAnswer::kDone;
  }
  SStepAnswer FetchList(SUpdaterWindow&, const SString& url, std::string* text, SString*,
                        SString*) override {
    g_fake->calls.push_back(std::string("fetch ") + url.c_str());
    *text = g_fake->fetched;
    return g_fake->fetch;
  }
  // Fixed URL that the expected fetch calls below compare against. Nothing is fetched from it,
  // because fetching is faked.
  SString DefaultServerUrl() override { return "http://127.0.0.1:1/tollan/cgi-bin/package.pl"; }
  SStepAnswer RunInstallPass(SUpdaterWindow&, SString* error) override {
    g_fake->calls.push_back("pass");
    *error = g_fake->passError;
    return g_fake->pass;
  }
  // Always answers done. Act ignores what the uninstall pass answers in any case.
  SStepAnswer RunUninstallPass(SUpdaterWindow&) override {
    g_fake->calls.push_back("uninstall");
    return SStepAnswer::kDone;
  }
  // Records "start updated" when Finish starts the product after a successful pass, and plain
  // "start" for a cancel or a launch, so the cases can tell the two apart.
  SStepAnswer StartProduct(SUpdaterWindow&, const SFileSpec&, bool updated) override {
    g_fake->calls.push_back(updated ? "start updated" : "start");
    return g_fake->start;
  }
  // In the cases below, this call comes last in each full run.
  void EndSession() override { g_fake->calls.push_back("end session"); }
};

// Builds a new forwarding object on each call; it is installed as SUpdaterApp's steps factory.
std::unique_ptr<SRunSteps> MakeForwardingSteps() { return std::make_unique<SForwardingSteps>(); }

// A product marked internet="no" with one fileset, one folder and one file. Tests reuse its text,
// and some cut it at its first fileset.
const char kUpdateList[] =
    "<product code=\"demo\" name=\"Demo\" version=\"1.0\" internet=\"no\">\r\n"
    "<fileset name=\"Demo\" code=\"demo\" version=\"1.0\" filesrc=\"http://h/p#demo\">\r\n"
    "<folder name=\"Demo\">\r\n"
    "<file name=\"a.txt\" cdate=\"3155760000\" mdate=\"3155760000\" datapos=\"12\" "
    "cdatalen=\"30\" datachk=\"1\" datalen=\"5\">\r\n"
    "</folder>\r\n</fileset>\r\n</product>\r\n";

// Each test gets a scratch folder for instance files, the registry and the executable; a text
// backend printing into m_output; an empty event queue; and the fake steps. TearDown resets the
// same globals.
class UpdaterRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // Text backend whose printed text is appended to m_output; its input comes only from lines
    // pushed by RunUpdater.
    m_backend = std::make_unique<STextBackend>(
        STextBackend::Io{[this](const std::string& s) { m_output += s; }, false, {}});
    SUiBackend::SetCurrent(m_backend.get());
    // The error flag is global and becomes the exit status, so it is cleared before each test.
    SUiBackend::ResetErrorShown();
    // Instance files and the installed-products registry go into the scratch folder, so records
    // made here stay there.
    SApplication::SetInstanceFolderForTesting(m_dir.path().c_str());
    SetRegistryPathForTesting(m_dir.Join("inet_registry").c_str());
    // The queue is bound to this thread and emptied, so nothing posted by an earlier test gets
    // delivered.
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    // A fresh fake and the global pointer to it are set before the factory that forwards to them
    // is installed.
    m_fake = SFakeSteps();
    g_fake = &m_fake;
    SUpdaterApp::SetRunStepsFactory(&MakeForwardingSteps);
    // Folder of the pretend executable; a description placed here is found beside the program.
    m_exeFolder = m_dir.MakeDir("bin");
  }
  void TearDown() override {
    // The factory and the pointer are cleared first, so no app built later can reach the fake.
    SUpdaterApp::SetRunStepsFactory(nullptr);
    g_fake = nullptr;
    SEventQueue::Get().Discard();
    SetRegistryPathForTesting(SString());
    SApplication::SetInstanceFolderForTesting(SString());
    SUiBackend::SetCurrent(nullptr);
  }

  // Runs the installer on `document` (empty: none) with `input` lines, then
  // the end of input. Answers the exit status.
  int RunUpdater(const std::string& document, const std::vector<std::string>& input = {}) {
    // All input is queued before the app starts and ends with end of input, so a run that waits
    // for an answer ends instead of blocking.
    for (const std::string& line : input) m_backend->PushInput(line.c_str());
    m_backend->PushEndOfInput();
    auto app = std::make_unique<SUpdaterApp>();
    app->SetExecutablePathForTesting((m_exeFolder + "/Updater").c_str());
    // The document is quoted like a path on a command line; an empty document gives an empty
    // command line.
    std::string commandLine = document.empty() ? "" : "\"" + document + "\"";
    // The app runs only when Start succeeds; Close and the queue discard happen either way.
    if (app->Start(commandLine.c_str())) app->Run();
    app->Close();
    app.reset();
    SEventQueue::Get().Discard();
    // Returns 1 when any error was shown during the run, otherwise 0.
    return SUiBackend::ErrorShown() ? 1 : 0;
  }
  // Substring search over all output, so a text inside a longer line also counts.
  bool Printed(const std::string& text) const { return m_output.find(text) != std::string::npos; }
  // Counts only whole lines equal to `line`; the same text inside a longer line is not counted.
  int TimesPrinted(const std::string& line) const {
    int count = 0;
    std::istringstream lines(m_output);
    for (std::string l; std::getline(lines, l);) count += l == line ? 1 : 0;
    return count;
  }
  // Records the folder installed/Demo as the install and an empty file in it as the launch entry.
  // FindInstalled then takes that folder's parent as the location.
  void RecordInstalled(const char* code) {
    SFileSpec product(m_dir.MakeDir("installed/Demo").c_str());
    ASSERT_TRUE(SetInstall(code, product));
    SFileSpec program(m_dir.WriteFile("installed/Demo/demo", "").c_str());
    ASSERT_TRUE(SetApp(code, program));
  }

  testutil::ScratchDir m_dir;
  std::unique_ptr<STextBackend> m_backend;
  std::string m_output;
  std::string m_exeFolder;
  // Owned here, with g_fake pointing at it. Cases reset it by assignment, which keeps the pointer
  // valid.
  SFakeSteps m_fake;
};

// No document stays at initializing. An invalid list stops before the search. A list without
// filesets reports that the list failed. An update list reaches the search.
TEST_F(UpdaterRunTest, ListsEndInTheirStatusText) {
  struct Case {
    const char* name;
    const char* text;  // null: no document
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
    int status;
  } cases[] = {
      {"no document", nullptr, {"Initializing..."}, {"Getting list of files..."}, 0},
      {"invalid",
       "<product code=\"p\"><fileset code=\"p\" name=\"P\"><folder><file name=\"f\"></fileset>",
       {"Getting list of files...", "The packing list is invalid."},
       {"Searching for installed components..."},
       1},
      {"no fileset", "just text <product code=\"p\"></product>",
       {"Failed to get list of files!"},
       {"Searching for installed components...", "The packing list is invalid."},
       1},
      {"update list", kUpdateList,
       {"Getting list of files...", "Searching for installed components..."},
       {"Failed"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Output and the error flag are cleared for each case, because all cases share one fixture.
    m_output.clear();
    SUiBackend::ResetErrorShown();
    std::string document;
    // Every document gets the .pkl ending, so each is read as a pack list in update mode.
    if (c.text != nullptr) document = m_dir.WriteFile(std::string(c.name) + ".pkl", c.text);
    // The only input line is Exit. The status is 1 exactly when an error was shown: here, for the
    // invalid list and the list without filesets.
    EXPECT_EQ(RunUpdater(document, {"Exit"}), c.status);
    for (const std::string& text : c.shown) EXPECT_TRUE(Printed(text)) << text << "\n" << m_output;
    for (const std::string& text : c.notShown) EXPECT_FALSE(Printed(text)) << text;
  }
}

// With the product recorded, an update goes straight to the pass. Success starts the updated
// product. A cancel starts the product as it was. A failure shows the error, then quits.
TEST_F(UpdaterRunTest, AnUpdateOfAnInstalledProductRunsThePassAndEndsByOutcome) {
  struct Case {
    const char* name;
    SStepAnswer pass;
    SStepAnswer start;
    std::vector<std::string> calls;
    const char* shown;
    int status;
  } cases[] = {
      {"succeeded, product starts", SStepAnswer::kDone, SStepAnswer::kDone,
       {"pass", "start updated", "end session"}, nullptr, 0},
      {"succeeded, product does not start", SStepAnswer::kDone, SStepAnswer::kFailed,
       {"pass", "start updated", "end session"}, "Failed to start Demo.", 1},
      {"cancelled", SStepAnswer::kCancelled, SStepAnswer::kDone,
       {"pass", "start", "end session"}, nullptr, 0},
      {"failed", SStepAnswer::kFailed, SStepAnswer::kDone, {"pass", "end session"},
       "An error occurred while updating Demo!", 1},
  };
  // The list and the record are made once and reused by every case. The record gives FindInstalled
  // a location, so the run posts act instead of ask.
  std::string list = m_dir.WriteFile("demo.pkl", kUpdateList);
  RecordInstalled("demo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_output.clear();
    // Assigning a fresh fake keeps g_fake valid, because g_fake points at this member.
    m_fake = SFakeSteps();
    m_fake.pass = c.pass;
    m_fake.start = c.start;
    m_fake.passError = "disk full";
    SUiBackend::ResetErrorShown();
    // Each case quits by itself or waits for Exit (end of input).
    EXPECT_EQ(RunUpdater(list), c.status);
    // Calls are compared whole and in order, so an extra start or a missing end of session fails
    // the case.
    EXPECT_EQ(m_fake.calls, c.calls);
    if (c.shown != nullptr) {
      EXPECT_TRUE(Printed(c.shown)) << m_output;
    }
  }
}

// With no install record, FindInstalled clears the location and posts ask. Ask returns at once in
// update mode, so the run only waits for Exit.
TEST_F(UpdaterRunTest, AnUpdateWithoutARecordedLocationAsksAndWaits) {
  std::string list = m_dir.WriteFile("demo.pkl", kUpdateList);
  EXPECT_EQ(RunUpdater(list, {"Exit"}), 0);
  EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"end session"}));  // no pass, no choice
}

// A description beside the executable is used, not the list named on the command line: only its
// product name is printed, and the list status appears just once.
TEST_F(UpdaterRunTest, ADescriptionBesideTheProgramWinsOverTheCommandLine) {
  std::ostringstream out, err;
  m_dir.WriteFile("src/Demo/readme.txt", "hello");
  // Packs src/Demo, with code demo, into the executable's folder.
  ASSERT_EQ(pkatool::Run({"pack", m_dir.Join("src/Demo"), "-o", m_exeFolder + "/demo.pka",
                          "--code", "demo", "--name", "Demo", "--version", "1.0"},
                         out, err),
            0)
      << err.str();
  // A description naming that archive, whose product name differs from the other list's so the
  // output shows which one was read.
  ASSERT_EQ(pkatool::Run({"desc", "-o", m_exeFolder + "/demo.desc", "--code", "demo", "--name",
                          "Demo Product", "--version", "1.0", m_exeFolder + "/demo.pka"},
                         out, err),
            0)
      << err.str();
  // The command-line list; its product name must not appear.
  std::string list = m_dir.WriteFile("other.pkl",
                                     "<product code=\"other\" name=\"Other Product\">"
                                     "<fileset code=\"other\" name=\"Other\"></fileset>");
  EXPECT_EQ(RunUpdater(list, {"Exit"}), 0) << m_output;
  EXPECT_TRUE(Printed("Demo Product")) << m_output;
  EXPECT_FALSE(Printed("Other Product"));
  // A second list load would set this status again, so exactly one line shows that only one list
  // was read.
  EXPECT_EQ(TimesPrinted("Getting list of files..."), 1);
  // Install mode asks for a location first.
  EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"location", "end session"}));
}

// Cleanup entries delete a sandbox file only when the list lies in the temporary folder. A name
// climbing out with ../ deletes nothing in either folder.
TEST_F(UpdaterRunTest, CleanupActsOnlyInAHandOffListFromTheTemporaryFolder) {
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  SFileSpec temp;
  ASSERT_TRUE(temp.GetSpecialFolder(SFileSpec::kTemporaryFolder));
  std::string old = std::string(sandbox.GetPath().c_str()) + "00000000.exe";
  std::string outside = m_dir.WriteFile("keep.txt", "");
  // Two cleanup entries come before the update list: one names the sandbox file, one climbs up out
  // of the sandbox.
  std::string list = std::string("<cleanup name=\"00000000.exe\">\r\n<cleanup name=\"../") +
                     "keep.txt\">\r\n" + kUpdateList;
  struct Case {
    std::string folder;
    bool deleted;
  } cases[] = {
      {m_dir.MakeDir("downloads"), false},
      {temp.GetPath().c_str(), true},
  };
  // The sandbox file is created again in each round, because the temporary-folder round deletes
  // it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::FILE* f = std::fopen(old.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The document has the same name in both folders; only the folder differs.
    std::string document = c.folder + "/00000001.pkl";
    std::FILE* d = std::fopen(document.c_str(), "wb");
    ASSERT_NE(d, nullptr);
    std::fputs(list.c_str(), d);
    std::fclose(d);
    // The exit status is not checked here; only which files remain.
    RunUpdater(document, {"Exit"});
    // The file is deleted exactly when the list came from the temporary folder.
    EXPECT_EQ(!testutil::FileExists(old), c.deleted);
    EXPECT_TRUE(testutil::FileExists(outside));  // never outside the sandbox
    // Removed here in case the run left it; removing a file that is already gone only returns an
    // error code.
    std::remove(document.c_str());
  }
  // Removes the sandbox file in case the last round left it.
  std::remove(old.c_str());
}

// A window of a started application, for feeding list text directly.
class UpdaterListTest : public UpdaterRunTest {
 protected:
  // Starts an app with an empty command line and opens its default document, so a window exists
  // before any list is loaded.
  void SetUp() override {
    UpdaterRunTest::SetUp();
    m_app = std::make_unique<SUpdaterApp>();
    m_app->SetExecutablePathForTesting((m_exeFolder + "/Updater").c_str());
    ASSERT_TRUE(m_app->Start(SString()));
    m_app->OpenDefaultDocument();
    ASSERT_NE(m_app->window(), nullptr);
  }
  void TearDown() override {
    m_app->Close();
    m_app.reset();
    UpdaterRunTest::TearDown();
  }
  SUpdaterWindow& window() { return *m_app->window(); }
  // Delivers what the window posted to itself (ask, act, quit).
  void DeliverPosted() {
    SEventQueue::Get().Drain();
    SEventQueue::Get().Drain();
  }

  std::unique_ptr<SUpdaterApp> m_app;
};

// install_code and install_name take precedence over code and name. internet is on unless it says
// no. Upper-case element and attribute names are accepted.
TEST_F(UpdaterListTest, TheProductElementSetsTheIdentity) {
  struct Case {
    const char* product;
    const char* code;
    const char* installCode;
    const char* installName;
    bool internet;
  } cases[] = {
      {"<product code=\"p\" name=\"Prod\" version=\"2.5\">", "p", "p", "Prod", true},
      {"<product code=\"p\" name=\"Prod\" install_code=\"ic\" install_name=\"In\" "
       "internet=\"no\">",
       "p", "ic", "In", false},
      {"<PRODUCT CODE=\"p\" NAME=\"Prod\" internet=\"yes\">", "p", "p", "Prod", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    // A fresh app and a fresh fake for each case.
    TearDown();
    SetUp();
    std::string text = std::string(c.product) +
                       "<fileset code=\"f\" name=\"F\"><file name=\"x\" cdate=\"1\" "
                       "mdate=\"1\" datapos=\"1\" cdatalen=\"1\" datachk=\"1\" datalen=\"1\">"
                       "</fileset></product>";
    // Each case's single fileset holds one file, so every list is valid and gives exactly one
    // fileset.
    ASSERT_TRUE(window().ProcessList(text.c_str()));
    EXPECT_EQ(window().productCode(), c.code);
    EXPECT_EQ(window().installCode(), c.installCode);
    EXPECT_EQ(window().installName(), c.installName);
    EXPECT_EQ(window().internet(), c.internet);
    // The frame title follows the install name, not the product name.
    EXPECT_EQ(window().frame().title(), c.installName);
    EXPECT_EQ(window().filesetCount(), 1);
    // Application name, install code, version, then the system in brackets.
    std::string id = window().clientIdentification().c_str();
    // rfind starting at position 0 tests for a prefix: it returns 0 only when the id begins with
    // that text.
    EXPECT_EQ(id.rfind(std::string("Varnholt Internet Installer ") + c.installCode + "/1.0.0 (", 0),
              0u)
        << id;
  }
}

// Without a product element, the first fileset gives the identity and is the whole list: the
// second fileset is dropped and internet is off.
TEST_F(UpdaterListTest, AFilesetBeforeAnyProductIsTheWholeList) {
  const char* file =
      "<file name=\"x\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" datachk=\"1\" "
      "datalen=\"1\">";
  std::string text = std::string("<fileset code=\"first\" name=\"First\" version=\"1.2\">") +
                     file + "</fileset><fileset code=\"second\" name=\"Second\">" + file +
                     "</fileset>";
  ASSERT_TRUE(window().ProcessList(text.c_str()));
  EXPECT_EQ(window().filesetCount(), 1);
  EXPECT_EQ(window().productCode(), "first");
  EXPECT_EQ(window().productName(), "First");
  EXPECT_FALSE(window().internet());
}

// default fetches the steps' default URL, and an http URL is fetched as given. In every case the
// local fileset after the product element is not kept.
TEST_F(UpdaterListTest, AListSourceReplacesTheRestOfTheList) {
  const char* rest = "<fileset code=\"f\" name=\"F\"><file name=\"x\" cdate=\"1\" mdate=\"1\" "
                     "datapos=\"1\" cdatalen=\"1\" datachk=\"1\" datalen=\"1\"></fileset>";
  struct Case {
    const char* product;
    std::vector<std::string> calls;
  } cases[] = {
      {"<product code=\"p\" listsrc=\"default\">",
       {"fetch http://127.0.0.1:1/tollan/cgi-bin/package.pl"}},
      {"<product code=\"p\" listsrc=\"http://example.invalid/tollan/cgi-bin/package.pl\">",
       {"fetch http://example.invalid/tollan/cgi-bin/package.pl"}},
      {"<product code=\"p\" listsrc=\"ftp://example.invalid/list\">", {}},  // only http
      {"<product listsrc=\"default\">", {}},  // no product code: the scan just ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    TearDown();
    SetUp();
    std::string text = std::string(c.product) + rest;
    // The result is not checked. The fetch answers kUnavailable by default, so even the fetching
    // cases end with no fileset.
    window().ProcessList(text.c_str());
    EXPECT_EQ(window().filesetCount(), 0);
    EXPECT_EQ(m_fake.calls, c.calls);
  }
}

// The uninstall list is read whole, two filesets with one optional. Only a recorded location leads
// Ask to the choice page; without it the status says initialization failed.
TEST_F(UpdaterListTest, AnUninstallListAsksOnlyWithARecordedLocation) {
  const char* list =
      "<uninstall>\r\n<product code=\"demo\" name=\"Demo\" version=\"1.0\">\r\n"
      "<fileset code=\"demo\" name=\"Demo\" filesrc=\"a\" uninstall>\r\n\t</fileset>\r\n"
      "<fileset code=\"extra\" name=\"Extra\" filesrc=\"b\" optional grp=\"Tools\">\r\n"
      "\t</fileset>\r\n</product>\r\n";
  struct Case {
    bool recorded;
    std::vector<std::string> calls;
    bool failedToInitialize;
  } cases[] = {
      {false, {}, true},
      {true, {"choice"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    TearDown();
    SetUp();
    // Any record from an earlier case is removed first, because the registry file lives in the
    // scratch folder all cases share.
    RemoveRecord("demo");
    if (c.recorded) RecordInstalled("demo");
    ASSERT_TRUE(window().ProcessList(list));
    // Delivers the ask that FindInstalled posted.
    DeliverPosted();
    EXPECT_EQ(window().mode(), kModeUninstall);
    EXPECT_EQ(window().filesetCount(), 2);
    EXPECT_EQ(window().optionalCount(), 1);
    EXPECT_EQ(window().filesetSources(), (std::vector<SString>{"a", "b"}));
    EXPECT_EQ(m_fake.calls, c.calls);
    EXPECT_EQ(window().status() == "Failed to initialize.", c.failedToInitialize);
  }
}

// A self_update target is taken only from a hand-off list; the same text read as an ordinary list
// leaves the target unset.
TEST_F(UpdaterListTest, SelfUpdateIsReadOnlyFromAHandOffList) {
  std::string program = m_dir.WriteFile("old/Updater", "");
  std::string text = "<self_update path=\"" + program + "\">" + kUpdateList;
  for (bool handOff : {false, true}) {
    SCOPED_TRACE(handOff);
    TearDown();
    SetUp();
    window().SetHandOffListForTesting(handOff);
    ASSERT_TRUE(window().ProcessList(text.c_str()));
    EXPECT_EQ(window().selfUpdateTarget().IsValid(), handOff);
  }
}

// A list fetched through listsrc is scanned as an ordinary list even when the list naming the
// source was a hand-off list, so its cleanup entry deletes nothing.
TEST_F(UpdaterListTest, AFetchedListIsNeverAHandOffList) {
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  std::string victim = std::string(sandbox.GetPath().c_str()) + "victim.exe";
  std::FILE* f = std::fopen(victim.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The fetch succeeds with a list that begins with a cleanup entry for the sandbox file.
  m_fake.fetch = SStepAnswer::kDone;
  m_fake.fetched = std::string("<cleanup name=\"victim.exe\">") + kUpdateList;
  window().SetHandOffListForTesting(true);
  // Only a product with listsrc is given, so every fileset kept must come from the fetched text.
  ASSERT_TRUE(window().ProcessList("<product code=\"demo\" listsrc=\"default\">"));
  EXPECT_EQ(window().filesetCount(), 1);  // the fetched list was processed ...
  EXPECT_TRUE(testutil::FileExists(victim));  // ... but deleted nothing
  std::remove(victim.c_str());
}

// Starting launches the product directly only when it is marked internet="no". When the attribute
// says yes or is missing, a list is fetched first.
TEST_F(UpdaterListTest, StartItNowChecksForUpdatesFirstUnlessTheProductIsNotFromTheInternet) {
  struct Case {
    const char* internet;  // null: attribute missing
    SStepAnswer start;
    std::vector<std::string> calls;
    const char* status;
  } cases[] = {
      {"no", SStepAnswer::kDone, {"start"}, nullptr},
      {"no", SStepAnswer::kFailed, {"start"}, "Failed to start Demo."},
      {"yes", SStepAnswer::kDone, {"fetch http://127.0.0.1:1/tollan/cgi-bin/package.pl"},
       "Getting list of files..."},
      {nullptr, SStepAnswer::kDone, {"fetch http://127.0.0.1:1/tollan/cgi-bin/package.pl"},
       "Getting list of files..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internet != nullptr ? c.internet : "(missing)");
    TearDown();
    SetUp();
    RecordInstalled("demo");
    std::string product = "<product code=\"demo\" name=\"Demo\"";
    if (c.internet != nullptr) product += std::string(" internet=\"") + c.internet + "\"";
    std::string list = kUpdateList;
    // Replaces the list's product element with the one built here and keeps the rest from the
    // first fileset.
    std::string text = product + ">" + list.substr(list.find("<fileset"));
    ASSERT_TRUE(window().ProcessList(text.c_str()));
    SEventQueue::Get().Discard();  // the act the search posted
    m_fake.calls.clear();
    m_fake.start = c.start;
    // Sends the launch command straight to the window; Launch takes no parameters from it.
    window().HandleCommand(kCommandLaunch, 0, -2);
    EXPECT_EQ(m_fake.calls, c.calls);
    if (c.status != nullptr) {
      EXPECT_EQ(window().status(), c.status);
    }
    EXPECT_EQ(window().mode(), kModeUpdate);
  }
}

// A description lists filesets without their data. Each fileset is read from an archive beside the
// description or in its pka folder. An uninstallable main fileset brings the uninstaller archive
// along.
TEST_F(UpdaterListTest, ADescriptionReadsEachFilesetFromItsArchive) {
  std::ostringstream out, err;
  // Packs src/<code> into `archive`; without `uninstall` the fileset is packed with
  // --no-uninstall.
  auto pack = [&](const std::string& code, const std::string& archive, bool uninstall) {
    m_dir.WriteFile("src/" + code + "/" + code + ".txt", code);
    std::vector<std::string> args = {"pack", m_dir.Join("src/" + code), "-o", archive, "--code",
                                     code, "--name", code, "--version", "1.0"};
    if (!uninstall) args.push_back("--no-uninstall");
    ASSERT_EQ(pkatool::Run(args, out, err), 0) << err.str();
  };
  std::string dist = m_dir.MakeDir("dist");
  m_dir.MakeDir("dist/pka");
  pack("demo", dist + "/demo.pka", true);
  pack("extra", dist + "/pka/extra.pka", false);   // found in the "pka" folder
  pack("uninstall", dist + "/uninstall.pka", false);  // the uninstaller beside demo.pka
  std::string desc = m_dir.WriteFile(
      "dist/demo.desc",
      "<product code=\"demo\" name=\"Demo\" version=\"1.0\">\r\n"
      "<fileset code=\"extra\" name=\"Extra\" optional grp=\"Tools\">\r\n"
      "<fileset code=\"demo\" name=\"Demo\" optional>\r\n</product>\r\n");
  // Loaded from disk, so the .desc ending sets install mode.
  window().LoadListFile(desc.c_str());
  EXPECT_EQ(window().mode(), kModeInstall);
  struct Expected {
    const char* code;
    const char* group;
    int optional, isDefault, selected;
  } expected[] = {
      {"extra", "Tools", 1, 0, 0},
      {"uninstall", "", 0, 1, 1},  // comes with the uninstallable main fileset
      {"demo", "", 0, 1, 1},       // the main fileset is never optional
  };
  // The description names two filesets but three are kept: the uninstaller comes between extra and
  // demo.
  ASSERT_EQ(window().filesetCount(), 3) << m_output;
  ASSERT_EQ(window().filesetSources().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const SFilesetChoice& choice = *window().choices()[i];
    SCOPED_TRACE(expected[i].code);
    EXPECT_EQ(choice.fileset->code, expected[i].code);
    EXPECT_EQ(choice.group, expected[i].group);
    EXPECT_EQ(choice.optional, expected[i].optional);
    EXPECT_EQ(choice.isDefault, expected[i].isDefault);
    EXPECT_EQ(choice.selected, expected[i].selected);
    // Every source starts with file:, naming an archive on disk.
    EXPECT_TRUE(window().filesetSources()[i].StartsWith("file:")) << window().filesetSources()[i];
  }
  // The count is 2 although only one choice is optional: demo is marked optional in the
  // description, but its choice is not.
  EXPECT_EQ(window().optionalCount(), 2);
  EXPECT_EQ(window().topItemName(), "demo");
  EXPECT_TRUE(window().topItemIsFolder());
}

// A fileset code with no archive, a code that climbs to the parent folder, and an empty code each
// make the description invalid, and no fileset is kept.
TEST_F(UpdaterListTest, ADescriptionWithAMissingOrUnsafeArchiveIsInvalid) {
  // An archive one folder up, which "../demo" would reach.
  std::ostringstream out, err;
  m_dir.WriteFile("src/demo/a.txt", "a");
  m_dir.MakeDir("dist/sub");
  ASSERT_EQ(pkatool::Run({"pack", m_dir.Join("src/demo"), "-o", m_dir.Join("dist/demo.pka"),
                          "--code", "demo", "--name", "demo", "--version", "1.0"},
                         out, err),
            0)
      << err.str();
  for (const char* code : {"missing", "../demo", ""}) {
    SCOPED_TRACE(code);
    TearDown();
    SetUp();
    std::string desc = m_dir.WriteFile(
        "dist/sub/demo.desc",
        std::string("<product code=\"demo\"><fileset code=\"") + code + "\" name=\"X\">");
    window().LoadListFile(desc.c_str());
    // Nothing is kept from the invalid description.
    EXPECT_EQ(window().filesetCount(), 0);
    EXPECT_TRUE(Printed("The packing list is invalid.")) << m_output;
  }
}

TEST_F(UpdaterRunTest, SettingTheSameStatusTwiceDrawsNothing) {
  auto app = std::make_unique<SUpdaterApp>();
  app->SetExecutablePathForTesting((m_exeFolder + "/Updater").c_str());
  ASSERT_TRUE(app->Start(SString()));
  app->OpenDefaultDocument();
  ASSERT_NE(app->window(), nullptr);
  // Output is cleared after start-up, so only the two SetStatus calls below can print.
  m_output.clear();
  app->window()->SetStatus("Working...");
  app->window()->SetStatus("Working...");
  // Counts whole lines, so the text must appear once as a line of its own.
  EXPECT_EQ(TimesPrinted("Working..."), 1) << m_output;
  app->Close();
}

}  // namespace
