/*
 * Drives SApplication through Start, Run and Close against a text backend, with each test's
 * scratch folder as the single-instance folder, so copies made in one test find each other and no
 * others. SRecordingApp logs each overridden operation it receives, and each test compares that
 * log with the order it expects. The fixture clears the shared event queue before and after each
 * test, because posted events outlive any one application object.
 */
#include "framework/ui/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/frame_window.h"
#include "framework/ui/text/text_backend.h"
#include "tests/test_util.h"

namespace {

// Records the operations the frame calls, in order.
class SRecordingApp : public SApplication {
 public:
  // Quits after opening a document whose leaf name is `quitOn`.
  SRecordingApp(std::vector<std::string>* log, const char* quitOn = "last.pkl")
      : m_log(log), m_quitOn(quitOn) {}
  void OpenDefaultDocument() override { m_log->push_back("default"); }
  void OpenDocument(const SString& path) override {
    // Only the text after the last '/' is logged, so the expected logs do not depend on where the
    // scratch folder lies; opening the document named by m_quitOn requests the quit that ends Run.
    SString leaf = path.Mid(path.ReverseFind('/') + 1);
    m_log->push_back(std::string("open ") + leaf.c_str());
    if (leaf == m_quitOn) RequestQuit();
  }
  void NoDocumentAtStart() override { m_log->push_back("no document"); }
  void UpdateMenus() override { m_log->push_back("menus"); }
  bool BeforeQuitting() override {
    m_log->push_back("before quitting");
    return true;
  }

 private:
  std::vector<std::string>* m_log;
  const char* m_quitOn;
};

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    m_backend = std::make_unique<STextBackend>(
        STextBackend::Io{[this](const std::string& s) { m_output += s; }, false, {}});
    SUiBackend::SetCurrent(m_backend.get());
    // Cleared so that an error shown in an earlier test cannot change this test's outcome.
    SUiBackend::ResetErrorShown();
    SApplication::SetInstanceFolderForTesting(m_dir.path().c_str());
    SEventQueue::Get().SetMainThread();
    // Events left by an earlier test would otherwise be delivered to an application that no longer
    // exists.
    SEventQueue::Get().Discard();
  }
  void TearDown() override {
    SEventQueue::Get().Discard();
    SApplication::SetInstanceFolderForTesting(SString());
    SUiBackend::SetCurrent(nullptr);
  }

  testutil::ScratchDir m_dir;
  std::unique_ptr<STextBackend> m_backend;
  std::string m_output;
};

TEST_F(ApplicationTest, EventsPostedBeforeTheLoopComeAfterRunInPostedOrder) {
  std::vector<std::string> log;
  std::string first = m_dir.WriteFile("first.pkl", "");
  std::string last = m_dir.WriteFile("last.pkl", "");
  SRecordingApp app(&log);
  app.SetExecutablePathForTesting(m_dir.Join("Updater").c_str());
  ASSERT_TRUE(app.Start(("\"" + first + "\"").c_str()));  // posts _ofl
  SEventQueue::Get().PostCommand(&app, kEventUpdateMenus);
  EXPECT_TRUE(app.HandDocumentText(last.c_str()));  // a second copy's document
  // first.pkl, the menu update and last.pkl are all queued before Run posts _run. The expected log
  // has the default document first, then both documents in the order they arrived, then the menu
  // update, which still runs after the quit requested by last.pkl and before BeforeQuitting.
  app.Run();
  app.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"default", "open first.pkl", "open last.pkl",
                                           "menus", "before quitting"}));
}

TEST_F(ApplicationTest, StartWithoutADocumentSaysSoAndQuitEndsTheLoop) {
  std::vector<std::string> log;
  SRecordingApp app(&log);
  app.SetExecutablePathForTesting(m_dir.Join("Updater").c_str());
  ASSERT_TRUE(app.Start(SString()));
  // An empty command line posts _nlf during Start, so "no document" comes before "default" from
  // the later _run.
  SEventQueue::Get().PostCommand(&app, kCommandClose);  // closing the frame quits
  app.Run();
  app.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"no document", "default", "before quitting"}));
  EXPECT_FALSE(app.IsRunning());
}

TEST_F(ApplicationTest, DocumentOpenerQueuesOnlyValidReferences) {
  std::vector<std::string> log;
  SRecordingApp app(&log);
  std::string present = m_dir.WriteFile("a b.pkl", "");
  struct Case {
    std::string text;
    bool queued;
  } cases[] = {
      {"\"" + present + "\" trailing words", true},
      {present, true},
      {m_dir.Join("missing.pkl"), true},  // valid: a missing item in an existing folder
      {m_dir.Join("no/such/folder/x.pkl"), false},
      {"", false},
  };
  // An accepted case raises the pending count by exactly one and a refused case leaves it
  // unchanged. A quoted path is accepted despite trailing words, and a bare path containing a
  // space is taken whole. A missing file in an existing folder is accepted; a missing folder and
  // empty text are not.
  for (const Case& c : cases) {
    int before = app.PendingDocumentCount();
    EXPECT_EQ(app.HandDocumentText(c.text.c_str()), c.queued) << c.text;
    EXPECT_EQ(app.PendingDocumentCount(), before + (c.queued ? 1 : 0));
  }
}

TEST_F(ApplicationTest, NameAndPreferencesComeFromTheStringTableAndTheConfigFolder) {
  std::vector<std::string> log;
  SRecordingApp app(&log);
  std::string exeDir = m_dir.MakeDir("bin");
  // The dbgexe entry under [paths] in DbgPrefs.ini beside the executable points the "exe" named
  // path at the debug folder, with a trailing slash.
  m_dir.WriteFile("bin/DbgPrefs.ini", "[paths]\ndbgexe=" + m_dir.Join("debug") + "\n");
  m_dir.MakeDir("debug");
  app.SetExecutablePathForTesting((exeDir + "/Updater").c_str());
  ASSERT_TRUE(app.Start(SString()));
  EXPECT_EQ(app.name(), "Varnholt Internet Installer");
  EXPECT_EQ(app.version(), "1.0.0");
  EXPECT_TRUE(app.preferences().path().EndsWith("/Varnholt Internet Installer.ini"));
  // DbgPrefs.ini beside the executable moves the EXE path.
  EXPECT_EQ(app.namedPaths().Get("exe"), (m_dir.Join("debug") + "/").c_str());
  EXPECT_FALSE(app.namedPaths().Get("TEMP").IsEmpty());
  EXPECT_EQ(app.mainFrame()->title(), "Varnholt Internet Installer");
  app.Close();
}

TEST_F(ApplicationTest, ThePreferencesFileIsMadeOnlyWhenAPreferenceIsWritten) {
  std::vector<std::string> log;
  const std::string exeDir = m_dir.MakeDir("bin");
  std::string path;
  {
    SRecordingApp app(&log);
    app.SetExecutablePathForTesting((exeDir + "/Updater").c_str());
    ASSERT_TRUE(app.Start(SString()));
    path = app.preferences().path().c_str();
    // Writable is reported although no file exists yet; the file appears only after Set, when
    // Close writes the change back.
    EXPECT_TRUE(app.preferences().IsWritable());
    app.Close();
  }
  // A run that writes nothing leaves no file behind.
  EXPECT_FALSE(testutil::FileExists(path.c_str()));
  {
    SRecordingApp app(&log);
    app.SetExecutablePathForTesting((exeDir + "/Updater").c_str());
    ASSERT_TRUE(app.Start(SString()));
    EXPECT_TRUE(app.preferences().Set("window", "left", "12"));
    app.Close();
  }
  EXPECT_TRUE(testutil::FileExists(path.c_str()));
}

TEST_F(ApplicationTest, ASecondCopyHandsItsDocumentToTheFirstAndDoesNotStart) {
  std::vector<std::string> log;
  std::string doc = m_dir.WriteFile("handed.pkl", "");
  SRecordingApp first(&log, "handed.pkl");
  first.SetExecutablePathForTesting(m_dir.Join("Updater").c_str());
  ASSERT_TRUE(first.Start(SString()));  // posts _nlf
  {
    std::vector<std::string> otherLog;
    SRecordingApp second(&otherLog);
    second.SetExecutablePathForTesting(m_dir.Join("Updater").c_str());
    // The second copy finds the first listening in the shared folder, hands over the quoted path
    // and stops, with no main frame and none of its operations run.
    EXPECT_FALSE(second.Start(("\"" + doc + "\"").c_str()));
    EXPECT_EQ(second.mainFrame(), nullptr);
    second.Close();
    EXPECT_TRUE(otherLog.empty());
  }
  // The handed text arrives on the first copy's listening thread.
  while (SEventQueue::Get().Count() < 2) SEventQueue::Get().WaitForEvents(100);
  first.Run();
  first.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"no document", "default", "open handed.pkl",
                                           "before quitting"}));
}

TEST_F(ApplicationTest, ACopyThatEndedAbruptlyDoesNotStopTheNext) {
  // A socket file with nobody listening, as a killed copy leaves it.
  std::vector<std::string> log;
  {
    SRecordingApp crashed(&log);
    crashed.SetExecutablePathForTesting(m_dir.Join("Updater").c_str());
    ASSERT_TRUE(crashed.Start(SString()));
    crashed.Close();  // removes its socket ...
  }
  // This file is named after the default WindowClassName, the single-instance key, so the next
  // Start must not take it for a running copy.
  m_dir.WriteFile("Orva-SApplication", "");  // ... so leave a stale one behind
  SRecordingApp next(&log);
  next.SetExecutablePathForTesting(m_dir.Join("Updater").c_str());
  EXPECT_TRUE(next.Start(SString()));
  next.Close();
}

}  // namespace
