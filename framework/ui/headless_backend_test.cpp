// The toolkit of quiet runs: nothing waits for anyone, error texts reach the
// error output, and the program's cancel ends a transfer's wait.
#include "framework/ui/headless_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/event_queue.h"
#include "framework/ui/alert.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/transfer_dialog.h"

namespace {

class HeadlessBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    SUiBackend::ResetErrorShown();
    SUiBackend::SetCurrent(&backend);
  }
  void TearDown() override {
    SUiBackend::SetCurrent(nullptr);
    SUiBackend::ResetErrorShown();
    SEventQueue::Get().Discard();
  }

  std::vector<std::string> errors;
  SHeadlessBackend backend{[this](const SString& text) { errors.push_back(text.c_str()); }};
};

TEST_F(HeadlessBackendTest, AlertsAreAnsweredAsNobodyThereWould) {
  struct Case {
    uint32_t flags;
    int answer;
  } cases[] = {
      {kAlertOk | kAlertInformation, kAnswerOk},
      {kAlertOkCancel, kAnswerCancel},
      {kAlertYesNo | kAlertStop, kAnswerNo},  // a retry question: no retry
      {kAlertYesNoCancel, kAnswerCancel},
      {kAlertRetryCancel, kAnswerCancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Alert("question", SString(), c.flags), c.answer) << std::hex << c.flags;
  }
  // Each text reached the error output: nobody saw the box.
  EXPECT_EQ(errors.size(), 5u);
  // A stop box not answered by trying again counts as an error shown.
  EXPECT_TRUE(SUiBackend::ErrorShown());
}

TEST_F(HeadlessBackendTest, ErrorTextsAreReportedPlainTextsAreNot) {
  SFrameWindow window;
  SPage* page = window.AddPage();
  SStaticText* status = page->AddStaticText(SRect{0, 0, 10, 10});
  window.Show();
  status->SetText("Initializing...");
  status->SetText("The packing list is invalid.", true);
  status->SetText("Failed to start Demo.\rline two", true);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "The packing list is invalid.");
  EXPECT_EQ(errors[1], "Failed to start Demo.\rline two");
  EXPECT_TRUE(SUiBackend::ErrorShown());
  status->SetText("Searching...");
  EXPECT_FALSE(SUiBackend::ErrorShown()) << "a plain text replaces the error";
}

TEST_F(HeadlessBackendTest, CancelModalEndsATransfersWait) {
  // A transfer that runs until cancelled; the cancel arrives as a posted
  // event while the dialog waits, as a signal's does.
  std::atomic<bool> running{true};
  struct SCancelEvent : SEvent {
    explicit SCancelEvent(SHeadlessBackend* backend) : SEvent(nullptr, 0), backend(backend) {}
    void Deliver() override { backend->CancelModal(); }
    SHeadlessBackend* backend;
  };
  SEventQueue::Get().Post(std::make_unique<SCancelEvent>(&backend));
  STransferDialog dialog("Getting list of files...", 0);
  dialog.RunModal([&] { return running.load(); }, [&] { running = false; });
  EXPECT_TRUE(dialog.cancelled());
  EXPECT_FALSE(running.load());
}

TEST_F(HeadlessBackendTest, DialogsThatNeedSomeoneAreCancelled) {
  SString path = "/somewhere/";
  EXPECT_FALSE(backend.RunFolderChooser(path, "Please select a folder to install into."));
  EXPECT_EQ(path, "/somewhere/");
}

}  // namespace
