// The text backend driven the way a script drives it: lines in, lines out.
#include "framework/ui/text/text_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "framework/event_queue.h"
#include "framework/file_spec.h"
#include "framework/ui/folder_chooser.h"
#include "framework/ui/alert.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/ui_recorder_for_test.h"
#include "framework/main_thread_call.h"
#include "tests/test_util.h"

namespace {

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class TextUiTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }
  void TearDown() override {
    window.reset();
    SEventQueue::Get().Discard();
    SUiBackend::SetCurrent(nullptr);
    SUiBackend::ResetErrorShown();
  }

  void Start(bool terminal) {
    window.reset();
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    SUiBackend::ResetErrorShown();
    STextBackend::Io io;
    io.write = [this](const std::string& bytes) { out += bytes; };
    io.terminal = terminal;
    backend = std::make_unique<STextBackend>(io);
    SUiBackend::SetCurrent(backend.get());
    out.clear();
  }

  // The status page of an installer: a status text, and an Exit button below
  // every page.
  void MakeWindow() {
    window = std::make_unique<SFrameWindow>();
    window->SetCommandTarget(&recorder);
    window->SetListener(&recorder);
    statusPage = window->AddPage();
    status = statusPage->AddStaticText(SRect{}, "Initializing...");
    exitButton = window->sharedStrip()->AddButton(SRect{}, "E&xit", kCommandQuit);
  }

  // Runs the event loop until `done`, or until nothing is left to do (every
  // input consumed, no event queued); the time limit only guards against a
  // hang.
  void RunUntil(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    backend->RunLoop(
        [&] {
          if (done()) return true;
          bool idle = backend->pendingInput() == 0 && SEventQueue::Get().Count() == 0;
          return (idle && !backend->inputEnded()) || std::chrono::steady_clock::now() > limit;
        },
        10);
  }
  void Feed(std::initializer_list<const char*> lines) {
    for (const char* line : lines) backend->PushInput(line);
  }

  std::string out;
  std::unique_ptr<STextBackend> backend;
  SRecorder recorder;
  std::unique_ptr<SFrameWindow> window;
  SPage* statusPage = nullptr;
  SStaticText* status = nullptr;
  SButton* exitButton = nullptr;
};

TEST_F(TextUiTest, TextsArePrintedWhenShownOrChangedOnly) {
  MakeWindow();
  SStaticText* hidden = statusPage->AddStaticText(SRect{}, "not yet");
  hidden->SetVisible(false);
  EXPECT_EQ(out, "");  // nothing shows before the window does
  window->Show();
  EXPECT_EQ(out, "Initializing...\n");
  status->SetText("Initializing...");
  status->SetText("Getting list of files...");
  status->SetText("Getting list of files...");
  EXPECT_EQ(out, "Initializing...\nGetting list of files...\n");
  hidden->SetVisible(true);
  EXPECT_EQ(Occurrences(out, "not yet"), 1);

  // A line break in a message is a CR; it prints as a line break.
  out.clear();
  status->SetText("An error occurred while installing Demo!\r\rdisk full");
  EXPECT_EQ(out, "An error occurred while installing Demo!\n\ndisk full\n");

  // Switching pages prints the texts of the page that appears.
  SPage* choice = window->AddPage();
  SStaticText* sentence = choice->AddStaticText(SRect{}, "The directory \"Demo\" will be created.");
  choice->AddGroupBox(SRect{}, "Install Location");
  out.clear();
  sentence->SetText("The directory \"Demo\" will be created in the directory \"/opt/\".");
  EXPECT_EQ(out, "");  // not shown yet
  window->ShowPage(choice);
  EXPECT_EQ(out,
            "The directory \"Demo\" will be created in the directory \"/opt/\".\nInstall Location\n");
}

// A right-to-left text prints in its logical order, byte for byte: the
// terminal lays it out; no mark is added around the path in it and no
// line is reversed.
TEST_F(TextUiTest, RightToLeftTextsPrintAsTheyAre) {
  MakeWindow();
  const std::string arabic =
      "\xD8\xB3\xD9\x8A\xD9\x8F\xD9\x86\xD8\xB4\xD8\xA3 \"Orva Demo\" \"/opt/\".";
  const std::string hebrew = "\xD7\x99\xD7\xA6\xD7\x99\xD7\x90\xD7\x94";
  status->SetText(arabic.c_str());
  window->Show();
  EXPECT_EQ(out, arabic + "\n");
  out.clear();
  status->SetText(hebrew.c_str());
  EXPECT_EQ(out, hebrew + "\n");
}

TEST_F(TextUiTest, ErrorTextsSetTheErrorFlagOnceShown) {
  MakeWindow();
  status->SetText("Failed to get list of files!", true);
  EXPECT_FALSE(SUiBackend::ErrorShown());  // the window is not shown yet
  status->SetText("Initializing...");
  window->Show();
  EXPECT_FALSE(SUiBackend::ErrorShown());
  status->SetText("The packing list is invalid.", true);
  EXPECT_TRUE(SUiBackend::ErrorShown());
}

TEST_F(TextUiTest, AWaitPrintsItsActionsAndALinePressesAButton) {
  MakeWindow();
  SPage* choice = window->AddPage();
  SButton* install = choice->AddButton(SRect{}, "Install", FourCC("act "));
  SButton* choose = choice->AddButton(SRect{}, "Choose...");
  choose->SetNotification(1);
  SButton* disabled = choice->AddButton(SRect{}, "Start It Now!", FourCC("lnch"));
  disabled->SetEnabled(false);
  window->ShowPage(choice);
  window->Show();
  Feed({"  INSTALL ", "", "choose", "start it now!", "e&xit"});
  RunUntil([] { return false; });

  EXPECT_EQ(recorder.commands, std::vector<uint32_t>{FourCC("act ")});
  EXPECT_EQ(recorder.notifications, std::vector<int>{1});
  EXPECT_NE(out.find("Type one of: Install, Choose..., Exit\n"), std::string::npos) << out;
  EXPECT_NE(out.find("> start it now!\nNot understood: start it now!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Not understood: e&xit\n"), std::string::npos) << out;
  // An empty line only shows the choices again.
  EXPECT_EQ(out.find("Not understood: \n"), std::string::npos) << out;
  EXPECT_FALSE(recorder.quit);
  (void)install;
}

TEST_F(TextUiTest, PopupAndTreeAreActedOnByLines) {
  MakeWindow();
  SPage* choice = window->AddPage();
  SPopup* popup = choice->AddPopup(SRect{});
  popup->SetItems({"Easy Install", "Custom Install"});
  popup->SetNotification(2);
  STreeControl* tree = choice->AddTree(SRect{});
  tree->SetNotification(3);
  tree->InsertPath("Extras\\Fonts\\Serif");
  tree->InsertPath("Extras\\Samples");
  tree->InsertPath("Docs");
  window->ShowPage(choice);
  window->Show();
  EXPECT_NE(out.find("[Easy Install]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[ ] Docs\n[ ] Extras\n  [ ] Fonts\n    [ ] Serif\n  [ ] Samples\n"),
            std::string::npos)
      << out;

  Feed({"custom install", "tick Extras\\Fonts", "tick extras\\nothing", "untick Docs"});
  RunUntil([] { return false; });
  EXPECT_EQ(popup->selected(), 1);
  EXPECT_EQ(recorder.notifications, (std::vector<int>{2, 3, 3}));
  EXPECT_EQ(tree->State(tree->FindPath("Extras")), kNodeMixed);
  EXPECT_NE(out.find("[Custom Install]\n"), std::string::npos);
  EXPECT_NE(out.find("[-] Extras\n  [x] Fonts\n    [x] Serif\n  [ ] Samples\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Not understood: tick extras\\nothing\n"), std::string::npos);
  EXPECT_NE(out.find("Type one of: Easy Install, Custom Install, tick PATH, untick PATH, Exit\n"),
            std::string::npos)
      << out;
}

TEST_F(TextUiTest, EndOfInputPressesExitOrAsksToQuit) {
  MakeWindow();
  window->Show();
  backend->PushEndOfInput();
  RunUntil([&] { return recorder.quit; });
  EXPECT_EQ(recorder.commands, std::vector<uint32_t>{kCommandQuit});

  // Without an Exit button the window is still asked to quit, once.
  recorder.commands.clear();
  exitButton->SetVisible(false);
  RunUntil([&] { return !recorder.commands.empty(); });
  EXPECT_EQ(recorder.commands, std::vector<uint32_t>{kCommandQuit});
}

TEST_F(TextUiTest, AlertAnswersFromLinesAndFromTheEndOfInput) {
  struct Case {
    uint32_t flags;
    std::vector<const char*> lines;
    bool end;
    int answer;
  };
  const Case cases[] = {
      {kAlertOk, {"ok"}, false, kAnswerOk},
      {kAlertOk, {}, true, kAnswerOk},
      {kAlertOkCancel, {"maybe", "Cancel"}, false, kAnswerCancel},
      {kAlertOkCancel, {}, true, kAnswerCancel},
      {kAlertYesNo, {"YES"}, false, kAnswerYes},
      {kAlertYesNo, {}, true, kAnswerNo},
      {kAlertYesNoCancel, {}, true, kAnswerCancel},
      {kAlertRetryCancel, {"retry"}, false, kAnswerRetry},
      {kAlertRetryCancel, {}, true, kAnswerCancel},
  };
  for (const Case& c : cases) {
    Start(false);
    for (const char* line : c.lines) backend->PushInput(line);
    if (c.end) backend->PushEndOfInput();
    EXPECT_EQ(Alert("Are you sure you want to cancel?", "", c.flags), c.answer) << c.flags;
    EXPECT_EQ(backend->pendingInput(), 0u);
  }
  EXPECT_NE(out.find("Are you sure you want to cancel?\nType one of: Retry, Cancel\n"),
            std::string::npos)
      << out;
}

// A stop box counts as the run's error unless the user answers it by
// trying again: then the retry's own outcome decides.
TEST_F(TextUiTest, AStopAlertCountsAsAnErrorUnlessAnsweredByTryingAgain) {
  struct Case {
    uint32_t flags;
    const char* answer;  // null: end of input
    bool error;
  };
  const Case cases[] = {
      {kAlertOk | kAlertInformation, "OK", false},
      {kAlertYesNo | kAlertQuestion, "No", false},
      {kAlertOk | kAlertStop, "OK", true},
      {kAlertOk | kAlertStop, nullptr, true},
      {kAlertYesNo | kAlertStop, "Yes", false},
      {kAlertYesNo | kAlertStop, "No", true},
      {kAlertYesNo | kAlertStop, nullptr, true},
      {kAlertRetryCancel | kAlertStop, "Retry", false},
      {kAlertRetryCancel | kAlertStop, "Cancel", true},
      {kAlertOkCancel | kAlertStop, "OK", true},
  };
  for (const Case& c : cases) {
    Start(false);
    if (c.answer != nullptr) {
      backend->PushInput(c.answer);
    } else {
      backend->PushEndOfInput();
    }
    Alert("Unable to connect to the internet. Try again?", "", c.flags);
    EXPECT_EQ(SUiBackend::ErrorShown(), c.error) << std::hex << c.flags << " " << (c.answer != nullptr ? c.answer : "end of input");
  }
}

// An error text stands until a plain text replaces it on the same control:
// a failure that the user retried and that then succeeded leaves no error.
TEST_F(TextUiTest, AnErrorTextCountsWhileItStands) {
  MakeWindow();
  SStaticText* other = statusPage->AddStaticText(SRect{}, "Size: 1 MB");
  window->Show();
  status->SetText("No connection to the server.", true);
  EXPECT_TRUE(SUiBackend::ErrorShown());
  other->SetText("Size: 2 MB");
  EXPECT_TRUE(SUiBackend::ErrorShown()) << "another control's plain text changes nothing";
  status->SetText("Getting list of files...");
  EXPECT_FALSE(SUiBackend::ErrorShown()) << "replaced by a plain text";

  // Replaced while its page is hidden: the error is gone all the same.
  status->SetText("Failed to install.", true);
  SPage* choice = window->AddPage();
  window->ShowPage(choice);
  status->SetText("Installing...");
  EXPECT_FALSE(SUiBackend::ErrorShown());

  // Still standing when its window goes away: the run ended in error.
  window->ShowPage(statusPage);
  status->SetText("Failed to install.", true);
  window.reset();
  EXPECT_TRUE(SUiBackend::ErrorShown());
}

TEST_F(TextUiTest, ModalWaitsKeepDeliveringPostedEventsAndMainThreadTasks) {
  MakeWindow();
  window->Show();
  bool taskRan = false;
  // The worker's command and task reach the main thread while the alert
  // waits; the alert's answer comes last, from the worker too.
  std::thread worker([&] {
    SEventQueue::Get().PostCommand(&recorder, FourCC("lnch"));
    const std::atomic<bool> never{false};
    bool answer = false;
    CallOnMainThread([&] { return taskRan = true; }, never, &answer);
    CallOnMainThread([&] { backend->PushInput("OK"); return true; }, never, &answer);
  });
  int answer = Alert("Waiting", "", kAlertOk);
  worker.join();
  EXPECT_EQ(answer, kAnswerOk);
  EXPECT_TRUE(taskRan);
  EXPECT_EQ(recorder.commands, std::vector<uint32_t>{FourCC("lnch")});
}

TEST_F(TextUiTest, WorkTakesOnlyALineThatNamesAnAvailableAction) {
  MakeWindow();
  SPage* progress = window->AddPage();
  progress->AddStaticText(SRect{}, "Install Demo...");
  window->ShowPage(progress);
  exitButton->SetText("Cancel");
  exitButton->SetCommand(FourCC("stop"));
  window->Show();
  // A line meant for a later wait stays queued while the pass runs.
  Feed({"Start It Now!"});
  backend->RunOnce();
  backend->RunOnce();
  EXPECT_EQ(backend->pendingInput(), 1u);
  EXPECT_TRUE(recorder.commands.empty());
  EXPECT_EQ(out.find("Type one of"), std::string::npos);

  Start(false);
  MakeWindow();
  exitButton->SetText("Cancel");
  exitButton->SetCommand(FourCC("stop"));
  window->Show();
  Feed({"cancel", "Yes"});
  backend->RunOnce();
  SEventQueue::Get().Drain();
  EXPECT_EQ(recorder.commands, std::vector<uint32_t>{FourCC("stop")});
  EXPECT_EQ(backend->pendingInput(), 1u);  // "Yes" waits for the confirmation box
}

TEST_F(TextUiTest, PasswordPromptReadsUserAndHiddenPassword) {
  Feed({"alice", "s3cret-word"});
  SPasswordDialog dialog("example.org", "", "");
  EXPECT_TRUE(dialog.Run());
  EXPECT_EQ(dialog.user(), SString("alice"));
  EXPECT_EQ(dialog.password(), SString("s3cret-word"));
  EXPECT_EQ(out.find("s3cret-word"), std::string::npos) << out;
  EXPECT_NE(out.find("Enter Password\nEnter user name and password for example.org\n"),
            std::string::npos)
      << out;

  struct Case {
    std::vector<const char*> lines;
    bool end;
  };
  const Case cancels[] = {{{""}, false}, {{}, true}, {{"bob"}, true}};
  for (const Case& c : cancels) {
    Start(false);
    for (const char* line : c.lines) backend->PushInput(line);
    if (c.end) backend->PushEndOfInput();
    SPasswordDialog cancelled("example.org", "old", "pw");
    EXPECT_FALSE(cancelled.Run());
    EXPECT_EQ(cancelled.user(), SString("old"));
    EXPECT_EQ(cancelled.password(), SString("pw"));
  }
}

TEST_F(TextUiTest, PasswordEchoIsOffOnATerminalWhileThePasswordIsTyped) {
  Start(true);
  std::vector<bool> echo;
  STextBackend::Io io;
  io.write = [this](const std::string& bytes) { out += bytes; };
  io.terminal = true;
  io.setEcho = [&](bool on) { echo.push_back(on); };
  backend = std::make_unique<STextBackend>(io);
  SUiBackend::SetCurrent(backend.get());
  Feed({"alice", "pw"});
  SPasswordDialog dialog("proxy", "", "");
  EXPECT_TRUE(dialog.Run());
  EXPECT_EQ(echo, (std::vector<bool>{false, true}));
}

// The chooser takes an existing folder, or a missing one (nested too) below
// an existing folder, and makes nothing: the caller makes what it keeps.
TEST_F(TextUiTest, FolderChooserTakesOrRefusesFoldersAndMakesNone) {
  testutil::ScratchDir dir;
  dir.MakeDir("existing");
  dir.MakeDir("other");
  dir.WriteFile("afile", "x");
  struct Case {
    std::vector<std::string> lines;
    bool chosen;
    std::string result;  // relative to dir, "" for the start path
  };
  const Case cases[] = {
      {{dir.Join("existing")}, true, "existing/"},
      {{dir.Join("existing") + "/"}, true, "existing/"},
      {{dir.Join("fresh")}, true, "fresh/"},
      {{dir.Join("no/such/parent")}, true, "no/such/parent/"},
      {{dir.Join("bad:name"), dir.Join("good")}, true, "good/"},
      {{dir.Join("bad:name/below"), ""}, false, ""},
      {{dir.Join("afile"), ""}, false, ""},
      {{dir.Join("afile/below"), ""}, false, ""},
      {{""}, false, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    Start(false);
    for (const std::string& line : c.lines) backend->PushInput(line.c_str());
    backend->PushEndOfInput();
    SString path = "/start/";
    EXPECT_EQ(ChooseFolder(path, "Please select a folder to install into."), c.chosen)
        << c.lines.size();
    std::string expected = c.chosen ? dir.slash() + c.result : "/start/";
    EXPECT_EQ(std::string(path.c_str()), expected);
  }
  for (const char* name : {"fresh", "no", "good", "bad:name"}) {
    EXPECT_FALSE(std::filesystem::exists(dir.Join(name))) << name;
  }

  // The folder reference form: Cancel keeps it, a path replaces it.
  Start(false);
  SFileSpec folder(SString(dir.Join("existing").c_str()));
  backend->PushInput("");
  EXPECT_FALSE(ChooseFolder(folder, "Please select a folder to install into."));
  EXPECT_EQ(std::string(folder.GetPath().c_str()), dir.slash() + "existing/");
  backend->PushInput(dir.Join("other").c_str());
  EXPECT_TRUE(ChooseFolder(folder, "Please select a folder to install into."));
  EXPECT_EQ(std::string(folder.GetPath().c_str()), dir.slash() + "other/");
  EXPECT_TRUE(folder.IsFolder());
}

TEST_F(TextUiTest, TransferWindowAppearsOnlyAfterItsDelay) {
  // A transfer that ends first never shows the window.
  {
    STransferDialog dialog("Getting list of files...", 60000);
    int polls = 0;
    dialog.RunModal([&] { return ++polls < 3; }, [] {});
    EXPECT_FALSE(dialog.shown());
    EXPECT_EQ(out, "");
  }
  // Once shown it takes only Cancel: a line for a later wait stays queued,
  // and so does everything after it.
  {
    Feed({"Install", "cancel"});
    STransferDialog dialog("Getting list of files...", 0);
    int pollsShown = 0;
    int cancels = 0;
    dialog.RunModal([&] { return !dialog.shown() || ++pollsShown < 5; }, [&] { ++cancels; });
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(backend->pendingInput(), 2u);
  }
}

TEST_F(TextUiTest, TransferWindowCancel) {
  Feed({"Cancel"});
  backend->PushEndOfInput();
  STransferDialog dialog("Getting list of files...", 0);
  bool running = true;
  int cancels = 0;
  dialog.RunModal([&] { return running; },
                  [&] {
                    ++cancels;
                    running = false;
                  });
  EXPECT_TRUE(dialog.cancelled());
  EXPECT_EQ(cancels, 1);
  EXPECT_NE(out.find("Getting list of files...\nType one of: Cancel\n> Cancel\n"), std::string::npos)
      << out;
}

TEST_F(TextUiTest, ProgressPrintsALinePerTenPercentOrRedrawsOnATerminal) {
  for (bool terminal : {false, true}) {
    Start(terminal);
    MakeWindow();
    SProgressBar* bar = statusPage->AddProgressBar(SRect{});
    window->Show();
    out.clear();
    bar->SetRange(1000);
    for (int i = 0; i < 1000; ++i) bar->Advance(1);
    status->SetText("cleaning up...");
    if (terminal) {
      EXPECT_EQ(Occurrences(out, "\n"), 2) << out;
      EXPECT_EQ(Occurrences(out, "\r"), 101);  // 0 % to 100 %, each drawn once
      EXPECT_NE(out.find("\r[##########] 100%\ncleaning up...\n"), std::string::npos);
    } else {
      EXPECT_EQ(Occurrences(out, "\n"), 11 + 1) << out;  // 0 %, 10 %, ... 100 %, the text
      EXPECT_NE(out.find("[#####.....]  50%\n"), std::string::npos);
    }
  }
}

TEST_F(TextUiTest, ADetailBarLeavesTheProgressLineToTheWhole) {
  for (bool terminal : {false, true}) {
    Start(terminal);
    MakeWindow();
    SProgressBar* whole = statusPage->AddProgressBar(SRect{});
    SProgressBar* item = statusPage->AddProgressBar(SRect{});
    item->SetDetail(true);
    window->Show();
    whole->SetRange(1000);
    out.clear();
    // Ten items of 100 each: the item bar fills ten times over while the
    // whole goes once from 0 to 100 %.
    for (int i = 0; i < 10; ++i) {
      item->SetRange(100);
      for (int j = 0; j < 100; ++j) {
        item->Advance(1);
        whole->Advance(1);
      }
    }
    if (terminal) {
      EXPECT_EQ(Occurrences(out, "\r"), 100) << out;  // 1 % to 100 %, each drawn once
      EXPECT_EQ(Occurrences(out, "\r[##########] 100%"), 1) << out;
    } else {
      EXPECT_EQ(Occurrences(out, "\n"), 10) << out;  // 10 %, 20 %, ... 100 %
    }
    EXPECT_EQ(Occurrences(out, "[#.........]"), terminal ? 10 : 1) << out;
  }
}

}  // namespace
