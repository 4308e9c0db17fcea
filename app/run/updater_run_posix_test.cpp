// The installer's run sequence driven as in text mode: lists on disk, input
// lines, the printed texts, and steps of later stages played by a fake.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/state/exit_codes.h"
#include "app/state/options.h"
#include "app/trust/release_pin.h"
#include "app/pages/installer_commands.h"
#include "app/run/updater_app.h"
#include "framework/commands.h"
#include "framework/event_queue.h"
#include "framework/file_spec.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/text/text_backend.h"
#include "registry/installed_registry.h"
#include "tests/test_util.h"
#include "string_ids.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

// The answers the fake steps give.
SResult Done() { return SResult(); }
// The fake's failure answer. The text defaults to empty, and a given text is what a failed pass
// reports, as "disk full" shows in the update cases.
SResult Failed(const char* text = "") { return SResult::Failure(SString(text)); }
// The cancellation answer. A pass that gives it makes an interactive update call "start" rather
// than "start updated", and an unattended one start nothing.
SResult Cancelled() { return SResult::Cancellation(); }

// Plays the steps of later stages with fixed answers and records the calls.
struct SFakeSteps {
  // Every step answer starts as a failure, so a case must set to Done each step it expects to
  // succeed. A forgotten one shows up as a failure rather than passing unnoticed.
  SResult pass = Failed();
  SResult start = Failed();
  // Install mode calls FindDefaultLocation before the choice page. Cases that expect "choice"
  // after "location" set this to Done first.
  SResult location = Failed();
  // By default a fetch brings an empty answer: no list, and nothing asked.
  SResult fetch = Done();
  // FetchList copies this text out whatever `fetch` answers. A Done fetch with the default empty
  // text is the "empty answer" that replaces nothing.
  std::string fetched;
  // The choice step puts a pop-up on the page and takes its notifications.
  bool fillChoicePage = false;
  std::string signature;  // the manifest FetchSignature answers; empty: none
  // Each step call is pushed in order, and tests compare the whole vector with an expected one. An
  // extra or reordered call fails the comparison, not only a missing one.
  std::vector<std::string> calls;
  // Filled only through ControlNotification, which is reached only when ShowChoicePage registered
  // this object as the page's listener.
  std::vector<int> notifications;
  // Plays the install pass on the real window instead of answering `pass`.
  std::function<SResult(SRunState&, SPassHost&)> passBody;
};

// The notification number the fake's pop-up sends.
// TheChoicePageReceivesTheNotificationsOfItsControls expects exactly one of these after "Custom
// Install" is typed.
constexpr int kPopupNotification = 7;

// The step object handed to SUpdaterApp. It holds a pointer to the fixture's SFakeSteps member,
// and cases reassign that member in place rather than replace it. So the pointer stays valid and
// each case's answers are read at call time.
class SForwardingSteps : public SRunSteps, public SControlListener {
 public:
  explicit SForwardingSteps(SFakeSteps* fake) : m_fake(fake) {}

  // Leaves the location spec untouched and answers only the configured result. Whatever the run
  // proposes comes from its own default.
  SResult FindDefaultLocation(const SRunState&, SFileSpec*) override {
    m_fake->calls.push_back("location");
    return m_fake->location;
  }
  // With fillChoicePage, the page gets a two-item pop-up with the first item selected. The page
  // also gets this object as listener before being shown, so a typed item name reaches
  // ControlNotification. Either way the step answers Done at once.
  SResult ShowChoicePage(SChoicePage& page) override {
    m_fake->calls.push_back("choice");
    if (m_fake->fillChoicePage) {
      SPopup* popup = page.page().AddPopup(SRect{});
      popup->SetItems({"Easy Install", "Custom Install"});
      popup->SetSelected(0);
      popup->SetNotification(kPopupNotification);
      page.SetListener(this);
      page.Show();
    }
    return Done();
  }
  // Records "fetch " plus the URL, so tests can tell which server a list source resolved to. The
  // text is written even when the answer is a failure.
  SResult FetchList(const SRunState&, const SString& url, std::string* text) override {
    m_fake->calls.push_back(std::string("fetch ") + url.c_str());
    *text = m_fake->fetched;
    return m_fake->fetch;
  }
  // The server a listsrc of "default" resolves to. Tests expect it verbatim in "fetch" calls, and
  // it is a loopback address, so no real server is involved.
  SString DefaultServerUrl() override { return "http://127.0.0.1:1/tollan/cgi-bin/package.pl"; }
  // A signature is found only when `signature` is non-empty. The default empty string makes every
  // signature fetch fail.
  SResult FetchSignature(const SRunState&, const SString&, const SString& archive,
                         std::string* text) override {
    m_fake->calls.push_back(std::string("signature ") + archive.c_str());
    *text = m_fake->signature;
    return text->empty() ? Failed() : Done();
  }
  // Every metadata request is missing, with a reason text of "404 for " plus the URL.
  // APinnedProductNeedsItsReleaseMetadata expects this reason inside the printed error.
  SMetadataFetcher::Got FetchMetadata(const SRunState&, const SString& url, std::string*,
                                      SString* why) override {
    m_fake->calls.push_back(std::string("metadata ") + url.c_str());
    *why = "404 for " + url;
    return SMetadataFetcher::Got::kMissing;
  }
  // A case's passBody, when set, replaces the fixed `pass` answer. It then drives the real window
  // through `host`, for Cancel handling during a pass.
  SResult RunInstallPass(SRunState& state, SPassHost& host) override {
    m_fake->calls.push_back("pass");
    if (m_fake->passBody) return m_fake->passBody(state, host);
    return m_fake->pass;
  }
  // Uninstall passes always succeed here. Tests only check whether "uninstall" was called at all.
  SResult RunUninstallPass(SRunState&, SPassHost&) override {
    m_fake->calls.push_back("uninstall");
    return Done();
  }
  // "start updated" versus "start" records whether the run started the product after an update
  // pass or without one.
  SResult StartProduct(const SRunState&, const SFileSpec&, bool updated, SPassHost&) override {
    m_fake->calls.push_back(updated ? "start updated" : "start");
    return m_fake->start;
  }
  // The last call of each complete run in these tests, expected at the end of every full-run
  // `calls` vector.
  void EndSession() override { m_fake->calls.push_back("end session"); }

  void ControlNotification(SControl&, int notification) override {
    m_fake->notifications.push_back(notification);
  }

 private:
  SFakeSteps* m_fake;
};

// An update pack list for product "demo", with internet="no", one fileset and one file. StartItNow
// tests cut it at "<fileset" to put another product element in front of the same filesets.
const char kUpdateList[] =
    "<product code=\"demo\" name=\"Demo\" version=\"1.0\" internet=\"no\">\r\n"
    "<fileset name=\"Demo\" code=\"demo\" version=\"1.0\" filesrc=\"http://h/p#demo\">\r\n"
    "<folder name=\"Demo\">\r\n"
    "<file name=\"a.txt\" cdate=\"3155760000\" mdate=\"3155760000\" datapos=\"12\" "
    "cdatalen=\"30\" datachk=\"1\" datalen=\"5\">\r\n"
    "</folder>\r\n</fileset>\r\n</product>\r\n";

// Each test gets a scratch folder, a text backend whose output is collected in m_output, and a
// registry and instance folder inside that scratch folder. Runs therefore see only what the test
// recorded.
class UpdaterRunTest : public testing::Test {
 protected:
  // The backend's writer appends every printed text to m_output, which Printed and TimesPrinted
  // search. The queue is given the main thread and emptied, so commands posted by an earlier test
  // are not delivered to this one.
  void SetUp() override {
    m_backend = std::make_unique<STextBackend>(
        STextBackend::Io{[this](const std::string& s) { m_output += s; }, false, {}});
    SUiBackend::SetCurrent(m_backend.get());
    SUiBackend::ResetErrorShown();
    SApplication::SetInstanceFolderForTesting(m_dir.path().c_str());
    SetRegistryPathForTesting(m_dir.Join("inet_registry").c_str());
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    // A fresh fake per test. Cases inside a test reset it themselves where they need clean
    // answers.
    m_fake = SFakeSteps();
    // The folder the app is told it runs from. A description placed here is found beside the
    // program, as ADescriptionBesideTheProgramWinsOverTheCommandLine relies on.
    m_exeFolder = m_dir.MakeDir("bin");
  }
  // Empties the queue before the backend is unset, so nothing posted during the test is delivered
  // afterwards. The test registry and instance folder are dropped as well.
  void TearDown() override {
    SEventQueue::Get().Discard();
    SetRegistryPathForTesting(SString());
    SApplication::SetInstanceFolderForTesting(SString());
    SUiBackend::SetCurrent(nullptr);
  }

  // Runs the installer on `document` (empty: none) with `input` lines, then
  // the end of input. Answers the exit status.
  int RunUpdater(const std::string& document, const std::vector<std::string>& input = {}) {
    // All input is queued before Start, then end of input. A run waiting for an answer beyond the
    // given lines ends instead of blocking the test.
    for (const std::string& line : input) m_backend->PushInput(line.c_str());
    m_backend->PushEndOfInput();
    auto app = MakeApp();
    // The path is quoted so a document path with spaces stays one argument. An empty document
    // gives an empty command line, the "no document" start.
    std::string commandLine = document.empty() ? "" : "\"" + document + "\"";
    // Run only when Start succeeded. Close and the queue discard happen either way, so a failed
    // start leaves nothing pending.
    if (app->Start(commandLine.c_str())) app->Run();
    app->Close();
    app.reset();
    SEventQueue::Get().Discard();
    // The result is 1 when any error was shown during the run, not the app's own exit status.
    // UnattendedRunTest reads ExitStatus instead.
    return SUiBackend::ErrorShown() ? 1 : 0;
  }
  // Each app owns a new SForwardingSteps over the same m_fake, so answers set on m_fake before a
  // run are the ones it sees.
  std::unique_ptr<SUpdaterApp> MakeApp() {
    auto app = std::make_unique<SUpdaterApp>(std::make_unique<SForwardingSteps>(&m_fake));
    app->SetExecutablePathForTesting((m_exeFolder + "/Updater").c_str());
    return app;
  }
  // A substring match anywhere in everything printed so far. Cases clear m_output first so earlier
  // runs do not match.
  bool Printed(const std::string& text) const { return m_output.find(text) != std::string::npos; }
  // Counts whole lines equal to `line`. A status drawn twice, or a list loaded twice, therefore
  // counts two even though Printed would be satisfied by one.
  int TimesPrinted(const std::string& line) const {
    int count = 0;
    std::istringstream lines(m_output);
    for (std::string l; std::getline(lines, l);) count += l == line ? 1 : 0;
    return count;
  }
  // Records the product folder and its program in the test registry under `code`. An update then
  // has a recorded location, and start steps have a launch entry.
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
  SFakeSteps m_fake;
};

// Each list ends in one status text. The texts that must not appear prove the run stopped at that
// stage and did not go on to the next.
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
       // The invalid text is the one that stays.
       {"Searching for installed components...", "Failed to get list of files!"},
       1},
      {"unsafe product code",
       "<product code=\"../../..\" name=\"P\"><fileset code=\"p\" name=\"P\"><file "
       "name=\"x\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" datachk=\"1\" "
       "datalen=\"1\"></fileset></product>",
       {"Getting list of files...", "The packing list is invalid."},
       {"Searching for installed components...", "Failed to get list of files!"},
       1},
      {"no fileset", "just text <product code=\"p\"></product>",
       {"Failed to get list of files!"},
       {"Searching for installed components...", "The packing list is invalid."},
       1},
      // An update of a product that is not installed says so and ends with
      // its own exit code, rather than waiting at the search.
      {"update list", kUpdateList,
       {"Getting list of files...", "Searching for installed components...",
        "Demo is not installed, so it can not be updated."},
       {"Failed"},
       1},
  };
  // Cases share one fixture. Output and the error-shown flag are reset per case, or a previous
  // case's error or text would satisfy this one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_output.clear();
    SUiBackend::ResetErrorShown();
    std::string document;
    // A null text leaves the document empty, so the run starts with no command-line list.
    if (c.text != nullptr) document = m_dir.WriteFile(std::string(c.name) + ".pkl", c.text);
    // "Exit" answers the final wait. The status is 1 only for cases that showed an error.
    EXPECT_EQ(RunUpdater(document, {"Exit"}), c.status);
    for (const std::string& text : c.shown) EXPECT_TRUE(Printed(text)) << text << "\n" << m_output;
    for (const std::string& text : c.notShown) EXPECT_FALSE(Printed(text)) << text;
  }
}

// An installed product's update goes from search straight to the pass. The later calls and the
// status depend only on the pass and start answers.
TEST_F(UpdaterRunTest, AnUpdateOfAnInstalledProductRunsThePassAndEndsByOutcome) {
  struct Case {
    const char* name;
    SResult pass;
    SResult start;
    std::vector<std::string> calls;
    std::vector<std::string> shown;
    int status;
  } cases[] = {
      {"succeeded, product starts", Done(), Done(), {"pass", "start updated", "end session"},
       {}, 0},
      {"succeeded, product does not start", Done(), Failed(),
       {"pass", "start updated", "end session"}, {"Failed to start Demo."}, 1},
      {"cancelled", Cancelled(), Done(), {"pass", "start", "end session"}, {}, 0},
      // The pass's own error text is the reason shown.
      {"failed", Failed("disk full"), Done(), {"pass", "end session"},
       {"An error occurred while updating Demo!", "disk full"}, 1},
  };
  // One list and one registry record serve every case. Only the fake's answers change between
  // them.
  std::string list = m_dir.WriteFile("demo.pkl", kUpdateList);
  RecordInstalled("demo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_output.clear();
    // A fresh fake per case clears `calls`, so each case's vector holds only its own run.
    m_fake = SFakeSteps();
    m_fake.pass = c.pass;
    m_fake.start = c.start;
    SUiBackend::ResetErrorShown();
    // Each case quits by itself or waits for Exit (end of input).
    EXPECT_EQ(RunUpdater(list), c.status);
    EXPECT_EQ(m_fake.calls, c.calls);
    for (const std::string& text : c.shown) EXPECT_TRUE(Printed(text)) << text << "\n" << m_output;
  }
}

// Cancel clicked during an update's pass: while the pass takes Cancel the
// question is asked and Yes cancels it; once Cancel has gone (the files are
// being put in place) the user is told that it is too late and the pass
// finishes; a click handled only after the pass has ended stops nothing.
TEST_F(UpdaterRunTest, CancelAsksWhileThePassTakesItAndSaysWhenItIsTooLate) {
  // Each case decides when the window handles the Cancel click relative to the pass, and what the
  // user answers.
  struct Case {
    const char* name;
    bool cancelEnabled;  // the pass still takes Cancel when the click is handled
    bool afterPass;      // the click is handled only after the pass
    std::vector<std::string> input;
    bool cancelled;
    bool asked;
    bool toldTooLate;
  } cases[] = {
      {"while fetching, Yes", true, false, {"Yes"}, true, true, false},
      {"while fetching, No", true, false, {"No"}, false, true, false},
      {"once the commit began", false, false, {"OK"}, false, false, true},
      {"after the pass ended", true, true, {}, false, false, false},
  };
  const std::string list = m_dir.WriteFile("demo.pkl", kUpdateList);
  RecordInstalled("demo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_output.clear();
    m_fake = SFakeSteps();
    m_fake.start = Done();
    bool cancelled = false;
    // The pass posts kCommandStop to the window and lets HandleInput deliver it while the pass is
    // still running. It then reads state.results.cancelled, which the window's Stop handling sets
    // on a Yes. The pass answer follows that flag.
    m_fake.passBody = [&](SRunState& state, SPassHost& host) {
      // The pass host is the window, so the stop command can be posted to it as a command target.
      auto* window = dynamic_cast<SCommandTarget*>(&host);
      // False models the stage after which Cancel no longer works. The posted stop then only tells
      // the user it is too late, with OK as the answer.
      host.ShowCancelButton(c.cancelEnabled);
      if (!c.afterPass) {
        // The click reaches the window's queue; the page handles it.
        SEventQueue::Get().PostCommand(window, kCommandStop);
        host.HandleInput();
      }
      cancelled = state.results.cancelled;
      // Posted after the flag is read and left for the run's later event handling. It reaches the
      // window once the pass has returned, when there is nothing left to cancel.
      if (c.afterPass) SEventQueue::Get().PostCommand(window, kCommandStop);
      host.ShowExitButton();
      return cancelled ? Cancelled() : Done();
    };
    // Yes and No answer the confirmation and OK dismisses the too-late message. The after-the-pass
    // case needs no input.
    RunUpdater(list, c.input);
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(Printed("Are you sure you want to cancel?"), c.asked) << m_output;
    EXPECT_EQ(Printed("can no longer be cancelled"), c.toldTooLate) << m_output;
  }
}

// Without a registry record, the update's search ends the run before any choice or pass. Only the
// session end is recorded.
TEST_F(UpdaterRunTest, AnUpdateWithoutARecordedLocationSaysTheProductIsNotInstalled) {
  std::string list = m_dir.WriteFile("demo.pkl", kUpdateList);
  EXPECT_EQ(RunUpdater(list, {"Exit"}), 1);
  EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"end session"}));  // no pass, no choice
  EXPECT_TRUE(Printed("Demo is not installed, so it can not be updated.")) << m_output;
}

// pkatool writes an archive and a description beside the program. The command line names another
// product's list, and the run uses the description beside the program instead.
TEST_F(UpdaterRunTest, ADescriptionBesideTheProgramWinsOverTheCommandLine) {
  std::ostringstream out, err;
  m_dir.WriteFile("src/Demo/readme.txt", "hello");
  ASSERT_EQ(pkatool::Run({"pack", m_dir.Join("src/Demo"), "-o", m_exeFolder + "/demo.pka",
                          "--code", "demo", "--name", "Demo", "--version", "1.0"},
                         out, err),
            0)
      << err.str();
  ASSERT_EQ(pkatool::Run({"desc", "-o", m_exeFolder + "/demo.desc", "--code", "demo", "--name",
                          "Demo Product", "--version", "1.0", m_exeFolder + "/demo.pka"},
                         out, err),
            0)
      << err.str();
  std::string list = m_dir.WriteFile("other.pkl",
                                     "<product code=\"other\" name=\"Other Product\">"
                                     "<fileset code=\"other\" name=\"Other\"></fileset>");
  // Install mode needs a default location before the choice page can be shown.
  m_fake.location = Done();
  EXPECT_EQ(RunUpdater(list, {"Exit"}), 0) << m_output;
  EXPECT_TRUE(Printed("Demo Product")) << m_output;
  EXPECT_FALSE(Printed("Other Product"));
  // Exactly one "Getting list of files..." line shows that only one list was loaded, not the
  // command line's as well.
  EXPECT_EQ(TimesPrinted("Getting list of files..."), 1);
  // Install mode asks for a location first, then shows the choice page.
  EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"location", "choice", "end session"}));
}

// The folder the installer's hand-off lists are written to.
SFileSpec HandOffFolder() {
  // GetSpecialFolder's answer is not checked here. Callers check IsFolder on the result
  // themselves.
  SFileSpec folder;
  folder.GetSpecialFolder(SFileSpec::kHandOffFolder);
  return folder;
}

// A list opened from the hand-off folder acts; one from anywhere else acts
// only when the file services trust it as a hand-off list (the shared
// temporary folder is not enough).
TEST_F(UpdaterRunTest, CleanupActsOnlyInATrustedHandOffList) {
  // The sandbox is where cleanup elements act. `old` has the name the first cleanup element gives,
  // so its removal shows that cleanup ran.
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  SFileSpec handOff = HandOffFolder();
  ASSERT_TRUE(handOff.IsFolder());
  SFileSpec temp;
  ASSERT_TRUE(temp.GetSpecialFolder(SFileSpec::kTemporaryFolder));
  std::string old = std::string(sandbox.GetPath().c_str()) + "00000000.exe";
  // A file outside the sandbox, which the second cleanup element names through a path that leaves
  // it. It must survive every case.
  std::string outside = m_dir.WriteFile("keep.txt", "");
  // Two cleanup elements, then the update list, so each document is a valid update that also
  // carries cleanup requests.
  std::string list = std::string("<cleanup name=\"00000000.exe\">\r\n<cleanup name=\"../") +
                     "keep.txt\">\r\n" + kUpdateList;
  // One ordinary folder, the hand-off folder and the shared temporary folder. Only the hand-off
  // folder is required to be trusted.
  struct Case {
    std::string folder;
    bool inHandOffFolder;
  } cases[] = {
      {m_dir.MakeDir("downloads"), false},
      {handOff.GetPath().c_str(), true},
      {temp.GetPath().c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // A run that leaves no product installed takes the empty sandbox and
    // hand-off folders away at its end: each case has them again.
    ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
    ASSERT_TRUE(HandOffFolder().IsFolder());
    // Recreated for each case because a trusted run deletes it.
    std::FILE* f = std::fopen(old.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string document = c.folder + "/00000001.pkl";
    std::FILE* d = std::fopen(document.c_str(), "wb");
    ASSERT_NE(d, nullptr);
    std::fputs(list.c_str(), d);
    std::fclose(d);
    // The document is left readable and writable only by its owner before trust is judged.
    std::filesystem::permissions(document, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    // The expectation below follows this answer: `old` is gone exactly when the document is
    // trusted. Outside the hand-off folder the test fixes nothing about the answer, only that
    // cleanup agrees with it.
    const bool trusted = IsTrustedHandOffFile(SFileSpec(document.c_str()));
    if (c.inHandOffFolder) {
      EXPECT_TRUE(trusted);
    }
    RunUpdater(document, {"Exit"});
    EXPECT_EQ(!testutil::FileExists(old), trusted);
    EXPECT_TRUE(testutil::FileExists(outside));  // never outside the sandbox
    // Each case writes the same file name in its own folder. Removing it keeps later runs and
    // folders free of it.
    std::remove(document.c_str());
  }
  std::remove(old.c_str());
}

// A window of a started application, for feeding list text directly.
class UpdaterListTest : public UpdaterRunTest {
 protected:
  // Starts the app with no list and opens its default document to get a window and a run. Tests
  // can then hand list text to ProcessList or LoadListFile directly.
  void SetUp() override {
    UpdaterRunTest::SetUp();
    m_app = MakeApp();
    ASSERT_TRUE(m_app->Start(SString()));
    m_app->OpenDefaultDocument();
    ASSERT_NE(m_app->window(), nullptr);
  }
  // The app is closed and destroyed before the base TearDown unsets the backend it prints through.
  void TearDown() override {
    m_app->Close();
    m_app.reset();
    UpdaterRunTest::TearDown();
  }
  SUpdaterWindow& window() { return *m_app->window(); }
  SUpdaterRun& run() { return *m_app->run(); }
  const SRunState& state() { return m_app->run()->state(); }
  // The sources of the offered filesets, in order.
  std::vector<SString> Sources() {
    std::vector<SString> sources;
    for (const SOfferedFileset& offered : state().filesets) sources.push_back(offered.source);
    return sources;
  }
  // Delivers what the window posted to itself (ask, act, quit).
  void DeliverPosted() {
    // Drain runs twice so that a command posted while the first batch is handled, such as the act
    // or quit after an ask, is delivered as well.
    SEventQueue::Get().Drain();
    SEventQueue::Get().Drain();
  }

  std::unique_ptr<SUpdaterApp> m_app;
};

// install_code and install_name default to code and name, and internet is true unless given as
// "no". Upper-case element and attribute names are read the same way.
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
    // One list per run: each case restarts the app, since a second ProcessList on the same run
    // would meet a list already loaded.
    TearDown();
    SetUp();
    std::string text = std::string(c.product) +
                       "<fileset code=\"f\" name=\"F\"><file name=\"x\" cdate=\"1\" "
                       "mdate=\"1\" datapos=\"1\" cdatalen=\"1\" datachk=\"1\" datalen=\"1\">"
                       "</fileset></product>";
    ASSERT_TRUE(run().ProcessList(text.c_str(), false));
    EXPECT_EQ(state().product.code, c.code);
    EXPECT_EQ(state().product.installCode, c.installCode);
    EXPECT_EQ(state().product.installName, c.installName);
    EXPECT_EQ(state().product.internet, c.internet);
    // The main frame's title is the install name, so with install_name given it shows "In", not
    // "Prod".
    EXPECT_EQ(m_app->mainFrame()->title(), c.installName);
    EXPECT_EQ(static_cast<int>(state().filesets.size()), 1);
    // Application name, install code, version, then the system in brackets.
    std::string id = state().server.clientIdentification.c_str();
    // rfind from position 0 tests only the prefix. After the bracket comes the system description,
    // which varies by machine.
    EXPECT_EQ(id.rfind(std::string("Varnholt Internet Installer ") + c.installCode + "/1.0.0 (", 0),
              0u)
        << id;
  }
}

// A list that starts with a fileset takes that fileset as the product. Its code and name become
// the product's, internet is false, and a second fileset is not read.
TEST_F(UpdaterListTest, AFilesetBeforeAnyProductIsTheWholeList) {
  const char* file =
      "<file name=\"x\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" datachk=\"1\" "
      "datalen=\"1\">";
  std::string text = std::string("<fileset code=\"first\" name=\"First\" version=\"1.2\">") +
                     file + "</fileset><fileset code=\"second\" name=\"Second\">" + file +
                     "</fileset>";
  ASSERT_TRUE(run().ProcessList(text.c_str(), false));
  EXPECT_EQ(static_cast<int>(state().filesets.size()), 1);
  EXPECT_EQ(state().product.code, "first");
  EXPECT_EQ(state().product.name, "First");
  EXPECT_FALSE(state().product.internet);
}

// A product with a usable listsrc fetches a list to stand in for the rest of its text, so the
// filesets written after it are never offered. Here the fetch answers an empty text, which leaves
// no filesets at all.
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
    run().ProcessList(text.c_str(), false);
    // In every case, including the ones that make no fetch, the text's own fileset is not offered.
    EXPECT_EQ(static_cast<int>(state().filesets.size()), 0);
    EXPECT_EQ(m_fake.calls, c.calls);
  }
}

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
    // Cases share one registry file, so the record is removed first and added only where the case
    // wants it.
    RemoveRecord("demo");
    if (c.recorded) RecordInstalled("demo");
    ASSERT_TRUE(run().ProcessList(list, false));
    DeliverPosted();
    EXPECT_EQ(state().mode, kModeUninstall);
    EXPECT_EQ(static_cast<int>(state().filesets.size()), 2);
    EXPECT_EQ(state().optionalCount, 1);
    EXPECT_EQ(Sources(), (std::vector<SString>{"a", "b"}));
    EXPECT_EQ(m_fake.calls, c.calls);
    // Without a recorded location, an uninstall cannot proceed. The window shows "Failed to
    // initialize." and no choice page is asked.
    EXPECT_EQ(window().status() == "Failed to initialize.", c.failedToInitialize);
  }
}

TEST_F(UpdaterRunTest, TheChoicePageReceivesTheNotificationsOfItsControls) {
  std::string list = m_dir.WriteFile(
      "uninstall.pkl",
      "<uninstall>\r\n<product code=\"demo\" name=\"Demo\" version=\"1.0\">\r\n"
      "<fileset code=\"demo\" name=\"Demo\" filesrc=\"a\" uninstall>\r\n</fileset>\r\n"
      "</product>\r\n");
  RecordInstalled("demo");
  m_fake.fillChoicePage = true;
  // "Custom Install" selects the pop-up's second item, which sends the notification. "Exit" then
  // ends the run with no error shown.
  EXPECT_EQ(RunUpdater(list, {"Custom Install", "Exit"}), 0) << m_output;
  EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"choice", "end session"}));
  EXPECT_EQ(m_fake.notifications, std::vector<int>{kPopupNotification}) << m_output;
}

TEST_F(UpdaterListTest, SelfUpdateIsReadOnlyFromAHandOffList) {
  std::string program = m_dir.WriteFile("old/Updater", "");
  std::string text = "<self_update path=\"" + program + "\">" + kUpdateList;
  // The same list text is read with and without the hand-off flag. Only the hand-off reading sets
  // a self-update target.
  for (bool handOff : {false, true}) {
    SCOPED_TRACE(handOff);
    TearDown();
    SetUp();
    ASSERT_TRUE(run().ProcessList(text.c_str(), handOff));
    EXPECT_EQ(state().selfUpdateTarget.IsValid(), handOff);
  }
}

// The original text is flagged as a hand-off list and its listsrc fetches a list with a cleanup
// element. The fetched list is scanned, but its cleanup must not remove the sandbox file.
TEST_F(UpdaterListTest, AFetchedListIsNeverAHandOffList) {
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  std::string victim = std::string(sandbox.GetPath().c_str()) + "victim.exe";
  std::FILE* f = std::fopen(victim.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  m_fake.fetch = Done();
  m_fake.fetched = std::string("<cleanup name=\"victim.exe\">") + kUpdateList;
  ASSERT_TRUE(run().ProcessList("<product code=\"demo\" listsrc=\"default\">", true));
  EXPECT_EQ(static_cast<int>(state().filesets.size()), 1);  // the fetched list was processed ...
  EXPECT_TRUE(testutil::FileExists(victim));  // ... but deleted nothing
  std::remove(victim.c_str());
}

// "Start It Now!" starts at once for a product marked internet="no". Otherwise it first fetches
// from the default server. A fetched update list then sends the run back to searching, in update
// mode throughout.
TEST_F(UpdaterListTest, StartItNowChecksForUpdatesFirstUnlessTheProductIsNotFromTheInternet) {
  struct Case {
    const char* internet;  // null: attribute missing
    SResult start;
    std::vector<std::string> calls;
    const char* status;
  } cases[] = {
      {"no", Done(), {"start"}, nullptr},
      {"no", Failed(), {"start"}, "Failed to start Demo."},
      // The fetched list is processed: on to the search.
      {"yes", Done(), {"fetch http://127.0.0.1:1/tollan/cgi-bin/package.pl"},
       "Searching for installed components..."},
      {nullptr, Done(), {"fetch http://127.0.0.1:1/tollan/cgi-bin/package.pl"},
       "Searching for installed components..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internet != nullptr ? c.internet : "(missing)");
    TearDown();
    SetUp();
    RecordInstalled("demo");
    std::string product = "<product code=\"demo\" name=\"Demo\"";
    if (c.internet != nullptr) product += std::string(" internet=\"") + c.internet + "\"";
    std::string list = kUpdateList;
    // The test's product element is put in front of kUpdateList's filesets, so only the internet
    // attribute differs between cases.
    std::string text = product + ">" + list.substr(list.find("<fileset"));
    ASSERT_TRUE(run().ProcessList(text.c_str(), false));
    // The search posted an act. Discarding it keeps the pass from running, so the launch command
    // is handled with no pass in between.
    SEventQueue::Get().Discard();  // the act the search posted
    m_fake.calls.clear();
    m_fake.start = c.start;
    m_fake.fetch = Done();
    m_fake.fetched = kUpdateList;
    // The launch command the result button sends. Only the fetch and start calls made from it are
    // kept in `calls`.
    window().HandleCommand(kCommandLaunch, 0, -2);
    EXPECT_EQ(m_fake.calls, c.calls);
    if (c.status != nullptr) {
      EXPECT_EQ(window().status(), c.status);
    }
    EXPECT_EQ(state().mode, kModeUpdate);
  }
}

// "Start It Now!" for an internet product fetches first; when no list comes
// (the retry box declined and the product does not start, or an empty
// answer), the window and the offer stay as they were, button included.
TEST_F(UpdaterListTest, StartItNowWithoutAListLeavesTheWindowAsItWas) {
  std::ostringstream out, err;
  m_dir.WriteFile("src/demo/a.txt", "a");
  std::string dist = m_dir.MakeDir("dist");
  ASSERT_EQ(pkatool::Run({"pack", m_dir.Join("src/demo"), "-o", dist + "/demo.pka", "--code",
                          "demo", "--name", "demo", "--version", "1.0"},
                         out, err),
            0)
      << err.str();
  std::string desc = m_dir.WriteFile(
      "dist/demo.desc", "<product code=\"demo\" name=\"Demo\" version=\"1.0\">\r\n"
                        "<fileset code=\"demo\" name=\"Demo\">\r\n</product>\r\n");
  struct Case {
    const char* name;
    SResult fetch;
    std::vector<std::string> input;
    std::vector<std::string> calls;
  } cases[] = {
      {"retry declined, the product does not start", Failed(), {"No"},
       {"fetch http://127.0.0.1:1/tollan/cgi-bin/package.pl", "start"}},
      {"an empty answer", Done(), {},
       {"fetch http://127.0.0.1:1/tollan/cgi-bin/package.pl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    RecordInstalled("demo");
    m_fake.location = Done();
    m_fake.pass = Done();
    // The description is loaded and the posted ask delivered, so the choice page has been shown.
    // Act then runs the fake's successful pass.
    run().LoadListFile(desc.c_str());
    DeliverPosted();  // ask
    window().HandleCommand(kCommandAct, 0, -2);  // the choice page's action button
    ASSERT_EQ(window().status(), "Demo was successfully installed!") << m_output;
    const SUpdaterWindow::SStatusView before = window().statusView();
    ASSERT_TRUE(before.resultButtonShown);
    ASSERT_EQ(before.resultLabel, "Start It Now!");
    ASSERT_EQ(state().filesets.size(), 1u);

    m_fake.calls.clear();
    m_fake.fetch = c.fetch;
    // The retry question is answered No, and the fallback start then fails. The window must still
    // keep its state rather than show the start failure.
    m_fake.start = Failed();
    for (const std::string& line : c.input) m_backend->PushInput(line.c_str());
    window().HandleCommand(kCommandLaunch, 0, -2);
    EXPECT_EQ(m_fake.calls, c.calls);
    const SUpdaterWindow::SStatusView after = window().statusView();
    EXPECT_EQ(after.text, before.text);
    EXPECT_TRUE(after.resultButtonShown);
    EXPECT_EQ(after.resultLabel, before.resultLabel);
    EXPECT_EQ(after.resultCommand, kCommandLaunch);
    EXPECT_EQ(state().mode, kModeInstall);
    ASSERT_EQ(state().filesets.size(), 1u);
    EXPECT_EQ(state().filesets[0].fileset->code, "demo");
  }
}

TEST_F(UpdaterListTest, ADescriptionReadsEachFilesetFromItsArchive) {
  std::ostringstream out, err;
  // Packs `code`'s folder into `archive`. Unless `uninstall` is true the archive is marked with
  // --no-uninstall, so only "demo" is packed as uninstallable here.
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
  // Not beside the description but in its "pka" subfolder, where the description's filesets are
  // also looked for.
  pack("extra", dist + "/pka/extra.pka", false);   // found in the "pka" folder
  // Packed under the name "uninstall" next to demo.pka. It is offered second, between the optional
  // extra and the main fileset it comes with.
  pack("uninstall", dist + "/uninstall.pka", false);  // the uninstaller beside demo.pka
  std::string desc = m_dir.WriteFile(
      "dist/demo.desc",
      "<product code=\"demo\" name=\"Demo\" version=\"1.0\">\r\n"
      "<fileset code=\"extra\" name=\"Extra\" optional grp=\"Tools\">\r\n"
      "<fileset code=\"demo\" name=\"Demo\" optional>\r\n</product>\r\n");
  run().LoadListFile(desc.c_str());
  EXPECT_EQ(state().mode, kModeInstall);
  struct Expected {
    const char* code;
    const char* group;
    bool optional, isDefault, selected;
    const char* archive;  // the end of the fileset's source
  } expected[] = {
      {"extra", "Tools", true, false, false, "/dist/pka/extra.pka"},
      // comes with the uninstallable main fileset
      {"uninstall", "", false, true, true, "/dist/uninstall.pka"},
      // the main fileset is never optional
      {"demo", "", false, true, true, "/dist/demo.pka"},
  };
  // Three offers from a description naming two filesets: the archive beside demo.pka adds the
  // uninstall fileset.
  ASSERT_EQ(static_cast<int>(state().filesets.size()), 3) << m_output;
  for (int i = 0; i < 3; ++i) {
    const SOfferedFileset& choice = state().filesets[i];
    SCOPED_TRACE(expected[i].code);
    EXPECT_EQ(choice.fileset->code, expected[i].code);
    EXPECT_EQ(choice.group, expected[i].group);
    EXPECT_EQ(choice.optional, expected[i].optional);
    EXPECT_EQ(choice.isDefault, expected[i].isDefault);
    EXPECT_EQ(choice.selected, expected[i].selected);
    EXPECT_TRUE(choice.source.StartsWith("file:")) << choice.source;
    EXPECT_TRUE(choice.source.EndsWith(expected[i].archive)) << choice.source;
  }
  // Both listed filesets carry "optional" in the description, though the main one is not offered
  // as optional. The count follows the list's attributes.
  EXPECT_EQ(state().optionalCount, 2);
  // The top item is the main archive's folder, "demo", as packed from src/demo.
  EXPECT_EQ(state().topItemName, "demo");
  EXPECT_TRUE(state().topItemIsFolder);
}

// "optional" and "default" count by their presence, whatever their value,
// in a description (archives beside it) and in an uninstall list; an optional
// fileset without "default" starts unselected. A description's main fileset
// whose archive has no "uninstall.pka" beside it is still always installed.
TEST_F(UpdaterListTest, OptionalAndDefaultCountByPresence) {
  std::ostringstream out, err;
  m_dir.WriteFile("src/extra/extra.txt", "extra");
  m_dir.WriteFile("src/demo/demo.txt", "demo");
  const std::string dist = m_dir.MakeDir("dist");
  // Both archives are packed without --no-uninstall, and no uninstall.pka is made, so the main
  // fileset has nothing coming before it.
  for (const char* code : {"extra", "demo"}) {
    ASSERT_EQ(pkatool::Run({"pack", m_dir.Join(std::string("src/") + code), "-o",
                            dist + "/" + code + ".pka", "--code", code, "--name", code,
                            "--version", "1.0"},
                           out, err),
              0)
        << err.str();
  }
  struct Case {
    const char* attributes;
    bool optional;
    bool installDefault;  // from archives; an uninstall list's are all default
    bool installSelected;
  } cases[] = {
      {"", false, false, true},
      {"optional", true, false, false},
      {"optional=\"\"", true, false, false},
      {"optional=\"no\"", true, false, false},
      {"optional default", true, true, true},
      {"optional default=\"no\"", true, true, true},
      {"default", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    for (bool uninstallList : {false, true}) {
      SCOPED_TRACE(uninstallList ? "uninstall list" : "description");
      TearDown();
      SetUp();
      std::string list = std::string(uninstallList ? "<uninstall>" : "") +
                         "<product code=\"demo\" name=\"Demo\" version=\"1.0\">"
                         "<fileset code=\"extra\" name=\"Extra\" filesrc=\"extra.pkl\" " +
                         c.attributes +
                         "></fileset><fileset code=\"demo\" name=\"Demo\" filesrc=\"demo.pkl\" "
                         "optional></fileset></product>";
      // The uninstall variant is still written to a file but read as text through ProcessList, the
      // way a run reads an opened list.
      std::string file = m_dir.WriteFile(uninstallList ? "dist/_.pkl" : "dist/demo.desc", list);
      if (uninstallList) {
        // Read as the opened list's text: uninstall mode reads the elements.
        ASSERT_TRUE(run().ProcessList(list.c_str(), false));
      } else {
        run().LoadListFile(file.c_str());
      }
      ASSERT_EQ(state().filesets.size(), 2u) << m_output;
      const SOfferedFileset& extra = state().filesets[0];
      EXPECT_EQ(extra.optional, c.optional);
      // In an uninstall list every fileset is default and selected. In a description only
      // "default" makes one default, and optional filesets start unselected without it.
      EXPECT_EQ(extra.isDefault, uninstallList || c.installDefault);
      EXPECT_EQ(extra.selected, uninstallList || c.installSelected);
      // The count includes the main "demo" fileset, which is always listed as optional.
      EXPECT_EQ(state().optionalCount, c.optional ? 2 : 1);
      // The main fileset: optional in the list, yet always installed from
      // a description (its archive may be uninstalled), with no
      // "uninstall.pka" beside it to come first.
      const SOfferedFileset& demo = state().filesets[1];
      EXPECT_EQ(demo.fileset->code, "demo");
      EXPECT_EQ(demo.optional, uninstallList);
      EXPECT_TRUE(demo.selected);
    }
  }
}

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
  // A code with no archive, one whose path would reach the archive packed one folder up, and an
  // empty code: each makes the description invalid with nothing offered.
  for (const char* code : {"missing", "../demo", ""}) {
    SCOPED_TRACE(code);
    TearDown();
    SetUp();
    std::string desc = m_dir.WriteFile(
        "dist/sub/demo.desc",
        std::string("<product code=\"demo\"><fileset code=\"") + code + "\" name=\"X\">");
    run().LoadListFile(desc.c_str());
    EXPECT_EQ(static_cast<int>(state().filesets.size()), 0);
    EXPECT_TRUE(Printed("The packing list is invalid.")) << m_output;
  }
}

TEST_F(UpdaterRunTest, SettingTheSameStatusTwiceDrawsNothing) {
  auto app = MakeApp();
  ASSERT_TRUE(app->Start(SString()));
  app->OpenDefaultDocument();
  ASSERT_NE(app->window(), nullptr);
  m_output.clear();
  // The second identical status must draw nothing, so the line is printed exactly once.
  app->window()->SetStatus("Working...");
  app->window()->SetStatus("Working...");
  EXPECT_EQ(TimesPrinted("Working..."), 1) << m_output;
  app->Close();
}

TEST_F(UpdaterRunTest, TheProgressPageShowsBytesSpeedAndTimeLeftAFewTimesASecond) {
  auto app = MakeApp();
  ASSERT_TRUE(app->Start(SString()));
  app->OpenDefaultDocument();
  ASSERT_NE(app->window(), nullptr);
  SUpdaterWindow& window = *app->window();
  int64_t now = 0;
  // The window reads time in milliseconds from this clock. The test moves `now` by hand to decide
  // which advances refresh the line.
  window.SetProgressClock([&now] { return now; });
  constexpr int64_t kM = 1024 * 1024;
  window.ShowProgress("Installing P", 2, 4 * kM);
  // Before any bytes, the line shows only the amount done and the total.
  EXPECT_EQ(window.figures()->text(), SString("0K of 4.0M"));
  window.BeginItem("a", 4 * kM);
  now = 1000;
  window.Advance(kM);
  // One megabyte after 1000 ms gives 1024K/s. The 3M left at that speed gives 3 s.
  EXPECT_EQ(window.figures()->text(), SString("1024K of 4.0M (1024K/s, 3 s left)"));
  // Within the refresh time the line stays as it is.
  now += 10;
  // Only 10 ms after the last refresh, the line keeps its earlier figures although 1.5M are now
  // done.
  window.Advance(kM / 2);
  EXPECT_EQ(window.figures()->text(), SString("1024K of 4.0M (1024K/s, 3 s left)"));
  now = 2000;
  window.Advance(kM / 2);
  // At 2000 ms, 2M done is still 1024K/s, with 2M left giving 2 s. TimesPrinted shows that line
  // was printed once.
  EXPECT_EQ(window.figures()->text(), SString("2.0M of 4.0M (1024K/s, 2 s left)"));
  EXPECT_EQ(TimesPrinted("2.0M of 4.0M (1024K/s, 2 s left)"), 1) << m_output;
  // The item bar details the whole: text mode keeps its line for the whole.
  EXPECT_TRUE(window.itemBar()->detail());
  EXPECT_FALSE(window.overallBar()->detail());
  now = 4000;
  window.Advance(2 * kM);
  // Once everything is done, the time-left part is dropped and only the speed stays.
  EXPECT_EQ(window.figures()->text(), SString("4.0M of 4.0M (1024K/s)"));
  window.ShowCleaningUp();
  // Cleaning up leaves the figures line shown.
  EXPECT_TRUE(window.figures()->IsShown());
  app->Close();
}

}  // namespace

namespace {

// Unattended runs (--passive on Linux: the text backend reads nothing) end
// by themselves, and the exit status is the run's outcome as an exit code.
class UnattendedRunTest : public UpdaterRunTest {
 protected:
  // The backend is given no input, and the options reach the app. The status returned is the app's
  // ExitStatus, the run's outcome as an exit code, rather than RunUpdater's error-shown flag.
  int RunUnattended(const std::string& document, const SRunOptions& options) {
    m_backend->SetNoInput();
    auto app = std::make_unique<SUpdaterApp>(std::make_unique<SForwardingSteps>(&m_fake), options);
    app->SetExecutablePathForTesting((m_exeFolder + "/Updater").c_str());
    std::string commandLine = document.empty() ? "" : "\"" + document + "\"";
    if (app->Start(commandLine.c_str())) app->Run();
    app->Close();
    const int status = app->ExitStatus();
    app.reset();
    SEventQueue::Get().Discard();
    return status;
  }
  // True when the call appears anywhere in `calls`. Order is not checked for unattended runs.
  bool Called(const std::string& call) const {
    for (const std::string& c : m_fake.calls) {
      if (c == call) return true;
    }
    return false;
  }
};

TEST_F(UnattendedRunTest, UpdatesEndByThemselvesWithTheOutcomesCode) {
  struct Case {
    const char* name;
    bool installed;
    SResult pass;
    SResult start;
    bool noStart;
    int status;
    bool passRan;
    bool started;
  } cases[] = {
      // Nothing recorded: an update has no location, and nobody to ask.
      {"not installed", false, Done(), Done(), false, 5, false, false},
      {"updated and started", true, Done(), Done(), false, 0, true, true},
      {"updated, --no-start", true, Done(), Done(), true, 0, true, false},
      {"updated, start failed", true, Done(), Failed(), false, 1, true,
       true},
      {"pass failed", true, Failed("disk full"), Done(), false, 1, true, false},
      // Cancelled: nothing is started, whatever the interactive run does.
      {"pass cancelled", true, Cancelled(), Done(), false, 3, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_fake = SFakeSteps();
    m_fake.pass = c.pass;
    m_fake.start = c.start;
    // Each case has its own registry file, so a product recorded in one case is not installed in
    // the next.
    SetRegistryPathForTesting(m_dir.Join(std::string("registry-") + c.name).c_str());
    if (c.installed) RecordInstalled("demo");
    SRunOptions options;
    options.mode = SRunMode::kPassive;
    // With noStart, a successful update still ends with status 0 but makes no "start updated"
    // call.
    options.noStart = c.noStart;
    std::string list = m_dir.WriteFile("demo.pkl", kUpdateList);
    EXPECT_EQ(RunUnattended(list, options), c.status);
    EXPECT_EQ(Called("pass"), c.passRan);
    EXPECT_EQ(Called("start updated"), c.started);
    // Interactive text mode prints a line listing actions to type. An unattended run must never
    // reach it.
    EXPECT_FALSE(Printed("Type one of")) << "an unattended run offered actions";
  }
}

// An update whose server answers with a list that is not an update of the
// opened product - an uninstall list, or a list of another installed
// product - is an invalid list: nothing is removed or placed, and nothing
// is started, though nobody is asked.
TEST_F(UnattendedRunTest, AServerCannotTurnAnUpdateIntoAnotherRun) {
  // The update list's filesets, reused after other product elements to build fetched lists naming
  // another product or install code.
  const std::string update = kUpdateList;
  const std::string rest = update.substr(update.find("<fileset"));
  struct Case {
    const char* name;
    std::string fetched;
  } cases[] = {
      {"an uninstall list",
       "<uninstall>\r\n<product code=\"demo\" name=\"Demo\" version=\"1.0\">\r\n"
       "<fileset code=\"demo\" name=\"Demo\" filesrc=\"DEMO.pkl\" uninstall>\r\n</fileset>\r\n"
       "</product>\r\n"},
      {"the list of another product",
       "<product code=\"other\" name=\"Demo\" version=\"1.0\">\r\n" + rest},
      {"another install code",
       "<product code=\"demo\" install_code=\"other\" name=\"Demo\">\r\n" + rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_fake = SFakeSteps();
    m_fake.pass = Done();
    m_fake.start = Done();
    m_fake.fetch = Done();
    m_fake.fetched = c.fetched;
    SetRegistryPathForTesting(m_dir.Join(std::string("registry-") + c.name).c_str());
    // Both "demo" and "other" are recorded, so the other product's list names a product that
    // really is installed.
    RecordInstalled("demo");
    RecordInstalled("other");
    m_output.clear();
    SRunOptions options;
    options.mode = SRunMode::kPassive;
    // The opened list holds only a product element with a default listsrc, so everything else
    // comes from the fetched text.
    std::string list = m_dir.WriteFile(
        "demo.pkl", "<product code=\"demo\" name=\"Demo\" listsrc=\"default\">\r\n");
    // Each fetched list is rejected as invalid: the run fails with status 1, and no uninstall,
    // pass or start happens.
    EXPECT_EQ(RunUnattended(list, options), 1);
    EXPECT_TRUE(Printed("The packing list is invalid.")) << m_output;
    EXPECT_FALSE(Called("uninstall"));
    EXPECT_FALSE(Called("pass"));
    EXPECT_FALSE(Called("start updated"));
    EXPECT_FALSE(Called("start"));
  }
}

// A product pinned to its publisher's release metadata is held to it by
// every run, whatever its list names: an update whose repository has no
// metadata fails, unattended with the code of a failed run, before the pass
// and without starting anything; the pin stays as it was.
TEST_F(UnattendedRunTest, APinnedProductNeedsItsReleaseMetadata) {
  // Pins are read from and saved to a folder inside the scratch directory, reset at the test's
  // end.
  SetReleasePinFolderForTesting(m_dir.Join("Trust").c_str());
  // Keys for the three metadata roles, which root init below takes as the root, targets and
  // timestamp keys.
  for (const char* key : {"root", "targets", "timestamp"}) {
    ASSERT_EQ(pkatool_test::RunTool({"keygen", m_dir.Join(key)}).status, 0);
  }
  const std::string release = m_dir.MakeDir("release");
  ASSERT_EQ(pkatool_test::RunTool({"root", "init", "--keys", m_dir.Join("root.key"), "--threshold",
                                   "1", "--targets-key", m_dir.Join("targets.key"),
                                   "--timestamp-key", m_dir.Join("timestamp.key"), release})
                .status,
            0);
  SReleasePin pin;
  // The pin holds the first root file's text, with the floors given here. SaveReleasePin stores it
  // under the product code "demo".
  pin.rootText = testutil::ReadFile(release + "/metadata/1.root.json");
  pin.floors = {1, 1, 1};
  ASSERT_TRUE(SaveReleasePin("demo", pin));
  // The pin's stored bytes are kept so the run can be shown to leave them unchanged.
  const std::string pinned = testutil::ReadFile(m_dir.Join("Trust/demo"));
  m_fake = SFakeSteps();
  m_fake.pass = Done();
  m_fake.start = Done();
  RecordInstalled("demo");
  SRunOptions options;
  options.mode = SRunMode::kPassive;
  const std::string list = m_dir.WriteFile("demo.pkl", kUpdateList);
  EXPECT_EQ(RunUnattended(list, options), ExitCodeFor(SRunOutcome::kFailed));
  // The run asks the fileset's source location for the next root version. The fake answers every
  // metadata request as missing.
  EXPECT_TRUE(Called("metadata http://h/p/metadata/2.root.json"));
  // The printed error is the missing-metadata text with the timestamp file's name and the fake's
  // reason put in.
  EXPECT_TRUE(Printed(SString::Substitute(SString(kStrReleaseMetadataMissing),
                                          SString("timestamp.json"),
                                          SString("404 for http://h/p/metadata/timestamp.json"))
                          .c_str()))
      << m_output;
  EXPECT_FALSE(Called("pass"));
  EXPECT_FALSE(Called("start updated"));
  EXPECT_EQ(testutil::ReadFile(m_dir.Join("Trust/demo")), pinned);
  SetReleasePinFolderForTesting(SString());
}

TEST_F(UnattendedRunTest, NoListIsAFailureAndTheEndOfTheRun) {
  SRunOptions options;
  options.mode = SRunMode::kPassive;
  // No document, and a document path naming no file, both end an unattended run as failed with
  // status 1.
  EXPECT_EQ(RunUnattended("", options), 1);
  EXPECT_TRUE(Printed("Failed to get list of files!"));
  EXPECT_EQ(RunUnattended(m_dir.Join("missing.pkl"), options), 1);
}

}  // namespace
