// The toolkit's controls without a display: their state, the changes they
// report to their views, and the user actions they turn into commands and
// notifications.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/event_queue.h"
#include "framework/ui/alert.h"
#include "framework/ui/control.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/tree_control.h"
#include "framework/ui/ui_backend.h"
#include "framework/ui/ui_recorder_for_test.h"

namespace {

// A backend that only counts the updates each control's view receives.
class SCountingBackend : public SUiBackend {
 public:
  // The view records each update's change bits in the log for its control.
  struct Counter : SControlView {
    explicit Counter(std::vector<unsigned>* log) : log(log) {}
    void Update(unsigned what) override { log->push_back(what); }
    std::vector<unsigned>* log;
  };
  struct NullWindow : SWindowView {
    void Update(unsigned) override {}
  };

  // std::map elements do not move when others are inserted, so each view's pointer to its log
  // stays valid while more controls are added.
  std::unique_ptr<SControlView> CreateControlView(SControl& control) override {
    return std::make_unique<Counter>(&updates[&control]);
  }
  std::unique_ptr<SWindowView> CreateWindowView(SFrameWindow&) override {
    return std::make_unique<NullWindow>();
  }
  void WindowDestroyed(SFrameWindow&) override {}
  void RunLoop(const std::function<bool()>&, int) override {}
  void RunOnce() override {}
  void RepaintNow() override {}
  int RunAlert(const SString&, uint32_t) override { return kAnswerNone; }
  bool RunPasswordDialog(SPasswordDialog&) override { return false; }
  void RunTransferDialog(STransferDialog&) override {}
  bool RunFolderChooser(SString&, const SString&) override { return false; }

  std::map<const SControl*, std::vector<unsigned>> updates;
};

class ControlsTest : public ::testing::Test {
 protected:
  // The backend must be current before the window is built, because the window's constructor asks
  // the current backend for its view. Discarding clears any events left over from an earlier test.
  void SetUp() override {
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    SUiBackend::SetCurrent(&backend);
    window = std::make_unique<SFrameWindow>();
    window->SetCommandTarget(&recorder);
    window->SetListener(&recorder);
    page = window->AddPage();
    window->Show();
  }
  void TearDown() override {
    // The window goes before the backend is unset, because its destructor calls the current
    // backend.
    window.reset();
    SEventQueue::Get().Discard();
    SUiBackend::SetCurrent(nullptr);
  }

  SCountingBackend backend;
  SRecorder recorder;
  std::unique_ptr<SFrameWindow> window;
  SPage* page = nullptr;
};

TEST(LabelMatchesTest, Table) {
  struct Case {
    const char* label;
    const char* typed;
    bool matches;
  };
  // Matching ignores case, surrounding spaces and the & markers. A doubled && stands for a single
  // & in the shown label. A trailing "..." may be typed or left out, but not shortened. A
  // parenthesised mnemonic is dropped only when a letter follows its &. An empty typed text never
  // matches.
  const Case cases[] = {
      {"E&xit", "Exit", true},
      {"E&xit", "  eXIT ", true},
      {"E&xit", "E&xit", false},  // the & is not part of what is shown
      {"Choose...", "choose", true},
      {"Choose...", "Choose...", true},
      {"Choose...", "choose..", false},
      {"Exit", "Ex", false},
      {"Exit", "", false},
      {"", "", false},
      {"Save && Quit", "save & quit", true},
      {"Start It Now!", "start it now!", true},
      // A mnemonic in parentheses after the word is not shown or typed.
      {"\xe7\xb5\x82\xe4\xba\x86(&X)", "\xe7\xb5\x82\xe4\xba\x86", true},
      {"\xe7\xb5\x82\xe4\xba\x86(&X)", "\xe7\xb5\x82\xe4\xba\x86(X)", false},
      {"Cancel (&C)", "cancel", true},
      {"Choose(&C)...", "choose", true},
      {"OK(&O)", "ok", true},
      // Parentheses that are no mnemonic stay.
      {"Size (&large)", "size (large)", true},
      {"Mode(&)", "mode()", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LabelMatches(c.label, c.typed), c.matches) << c.label << " / " << c.typed;
  }
}

TEST_F(ControlsTest, SettingTheSameTextTwiceUpdatesNothing) {
  SStaticText* status = page->AddStaticText(SRect{}, "Initializing...");
  // The log is cleared here so that the update from creating the control does not count.
  auto& log = backend.updates[status];
  log.clear();
  status->SetText("Initializing...");
  EXPECT_TRUE(log.empty());
  status->SetText("Getting list of files...");
  status->SetText("Getting list of files...");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], static_cast<unsigned>(kChangeText));
  // Marking the same text as an error is a change; marking it again is not.
  status->SetText("Getting list of files...", true);
  status->SetText("Getting list of files...", true);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControlsTest, ButtonPostsItsCommandOnlyWhenShownAndEnabled) {
  SButton* exit = page->AddButton(SRect{}, "E&xit", 60006);
  // This button has no command, so pressing it counts as acting but posts nothing. Its
  // notification is the only one expected.
  SButton* choose = page->AddButton(SRect{}, "Choose...");
  choose->SetNotification(1);

  EXPECT_TRUE(exit->Press());
  EXPECT_TRUE(choose->Press());
  exit->SetEnabled(false);
  EXPECT_FALSE(exit->Press());
  exit->SetEnabled(true);
  exit->SetVisible(false);
  EXPECT_FALSE(exit->Press());

  // Commands are posted, never called: nothing arrives before the drain.
  EXPECT_TRUE(recorder.commands.empty());
  SEventQueue::Get().Drain();
  // Only Exit's command arrives, and only once: the disabled and hidden presses posted nothing.
  EXPECT_EQ(recorder.commands, std::vector<uint32_t>{60006});
  EXPECT_EQ(recorder.notifications, std::vector<int>{1});
}

TEST_F(ControlsTest, ControlsOnAHiddenPageAreNotShown) {
  SPage* other = window->AddPage();
  SButton* button = other->AddButton(SRect{}, "Install", 1);
  // The button is on a page that is not current, so it is not shown and a press is refused.
  EXPECT_FALSE(button->IsShown());
  EXPECT_FALSE(button->Press());
  window->ShowPage(other);
  EXPECT_TRUE(button->IsShown());
  SButton* shared = window->sharedStrip()->AddButton(SRect{}, "E&xit", 60006);
  EXPECT_TRUE(shared->IsShown());
  window->ShowPage(page);
  // The shared strip stays shown whichever page is current, and hides only with the window.
  EXPECT_TRUE(shared->IsShown());
  window->Hide();
  EXPECT_FALSE(shared->IsShown());
}

TEST_F(ControlsTest, PopupNotifiesOnlyWhenTheUserChangesTheSelection) {
  SPopup* popup = page->AddPopup(SRect{});
  popup->SetNotification(2);
  popup->SetItems({"Easy Install", "Custom Install"});
  // Setting the items selects the first one.
  EXPECT_EQ(popup->selected(), 0);
  popup->SetSelected(1);  // set by the program: no notification
  EXPECT_TRUE(recorder.notifications.empty());
  // Choosing the item already selected counts as acting but sends no notification.
  EXPECT_TRUE(popup->Choose(1));  // the same item again
  EXPECT_TRUE(recorder.notifications.empty());
  EXPECT_TRUE(popup->Choose(0));
  // Index 2 is past the two items, so Choose refuses it.
  EXPECT_FALSE(popup->Choose(2));
  EXPECT_EQ(recorder.notifications, std::vector<int>{2});
  EXPECT_EQ(popup->SelectedText(), SString("Easy Install"));
}

TEST_F(ControlsTest, ProgressPercentStaysInRange) {
  SProgressBar* bar = page->AddProgressBar(SRect{});
  struct Case {
    uint64_t range;
    uint64_t value;
    int percent;
  };
  // Percent truncates: half of UINT64_MAX gives 49, not 50. A plain value*100 would overflow 64
  // bits at these sizes, so the cases also check that overflow does not happen. A zero range gives
  // 0 whatever the value.
  const Case cases[] = {
      {0, 0, 0},
      {0, 5, 0},
      {200, 50, 25},
      {200, 500, 100},  // clamped to the range
      {UINT64_MAX, UINT64_MAX / 2, 49},
      {UINT64_MAX, UINT64_MAX - 1, 99},
      {6000000000ull, 3000000000ull, 50},
  };
  for (const Case& c : cases) {
    bar->SetRange(c.range);
    bar->SetValue(c.value);
    EXPECT_EQ(bar->Percent(), c.percent) << c.range << " " << c.value;
  }
  bar->SetRange(100);
  bar->Advance(30);
  bar->Advance(30);
  EXPECT_EQ(bar->value(), 60u);
  // A new range, even the same one, sets the value back to 0.
  bar->SetRange(100);
  EXPECT_EQ(bar->value(), 0u);
}

TEST_F(ControlsTest, TreeKeepsChildrenSortedAndSharesLeaves) {
  STreeControl* tree = page->AddTree(SRect{});
  // Alpha is inserted after Beta but comes first, so children are kept sorted and not kept in
  // insertion order.
  STreeNode* b = tree->InsertPath("Tools\\Beta");
  STreeNode* a = tree->InsertPath("Tools\\Alpha");
  // Empty names from the doubled and trailing separators are skipped, so the same leaf comes back
  // instead of a new one.
  STreeNode* again = tree->InsertPath("Tools\\\\Beta\\");  // empty names are skipped
  EXPECT_EQ(b, again);
  EXPECT_EQ(tree->InsertPath("\\"), nullptr);
  ASSERT_EQ(tree->root()->children().size(), 1u);
  const auto& tools = tree->root()->children()[0]->children();
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].get(), a);
  EXPECT_EQ(tools[1].get(), b);
  EXPECT_EQ(b->Path(), SString("Tools\\Beta"));
  // Lookups ignore case, and an empty path finds nothing.
  EXPECT_EQ(tree->FindPath("tools\\BETA"), b);
  EXPECT_EQ(tree->FindPath("Tools\\Gamma"), nullptr);
  EXPECT_EQ(tree->FindPath(""), nullptr);
}

TEST_F(ControlsTest, TreeGroupStatesFollowTheirLeaves) {
  STreeControl* tree = page->AddTree(SRect{});
  tree->SetNotification(3);
  // One leaf two levels down, one leaf right under the same top-level group.
  STreeNode* deep = tree->InsertPath("Extras\\Fonts\\Serif");
  STreeNode* shallow = tree->InsertPath("Extras\\Samples");
  STreeNode* extras = tree->FindPath("Extras");
  ASSERT_NE(extras, nullptr);
  EXPECT_EQ(tree->root()->children().size(), 1u);

  EXPECT_EQ(tree->State(extras), kNodeUnchecked);
  tree->SetState(deep, kNodeChecked);
  // Extras holds one checked leaf and one unchecked leaf, so it is mixed. Fonts holds only the
  // checked leaf, so it is checked.
  EXPECT_EQ(tree->State(extras), kNodeMixed);
  EXPECT_EQ(tree->State(tree->FindPath("Extras\\Fonts")), kNodeChecked);

  // A click on a mixed group checks all its leaves and notifies once.
  EXPECT_TRUE(tree->Click(extras));
  EXPECT_EQ(tree->State(deep), kNodeChecked);
  EXPECT_EQ(tree->State(shallow), kNodeChecked);
  EXPECT_EQ(tree->State(extras), kNodeChecked);
  // A second click on the now fully checked group clears all its leaves. Each click notifies once,
  // so two notifications arrive.
  EXPECT_TRUE(tree->Click(extras));
  EXPECT_EQ(tree->State(shallow), kNodeUnchecked);
  EXPECT_EQ(recorder.notifications, (std::vector<int>{3, 3}));

  // The path is matched without regard to case. A path naming no node gives false.
  EXPECT_TRUE(tree->SetStateByUser("extras\\samples", true));
  EXPECT_FALSE(tree->SetStateByUser("extras\\nothing", true));
  EXPECT_EQ(tree->State(extras), kNodeMixed);
  // The root with no leaves at all counts as mixed, as any childless group.
  STreeControl* empty = page->AddTree(SRect{});
  EXPECT_EQ(empty->State(empty->root()), kNodeMixed);
  tree->SetEnabled(false);
  EXPECT_FALSE(tree->Click(extras));
}

TEST(AlertFlagsTest, FlagsChooseButtonsDefaultAndIcon) {
  struct Case {
    uint32_t flags;
    std::vector<int> buttons;
    int defaultIndex;
    SAlertIcon icon;
  };
  // Each row fixes the buttons, the default button's index and the icon for one flag value. A
  // button set the decoder does not know falls back to OK alone.
  const Case cases[] = {
      {0, {kAnswerOk}, 0, SAlertIcon::kNone},
      {9, {kAnswerOk}, 0, SAlertIcon::kNone},  // unknown button sets: OK
      {kAlertOkCancel, {kAnswerOk, kAnswerCancel}, 0, SAlertIcon::kNone},
      {kAlertOkCancel | 0x20, {kAnswerOk, kAnswerCancel}, 1, SAlertIcon::kNone},
      {kAlertOkCancel | 0x40, {kAnswerOk, kAnswerCancel}, 0, SAlertIcon::kNone},
      {kAlertYesNo | 0x40 | 0x100, {kAnswerYes, kAnswerNo}, 1, SAlertIcon::kStop},
      {kAlertYesNo | 0x20, {kAnswerYes, kAnswerNo}, 0, SAlertIcon::kNone},
      {kAlertYesNoCancel | 0x20, {kAnswerYes, kAnswerNo, kAnswerCancel}, 2, SAlertIcon::kNone},
      {kAlertYesNoCancel | 0x40 | 0x400, {kAnswerYes, kAnswerNo, kAnswerCancel}, 1,
       SAlertIcon::kQuestion},
      {kAlertRetryCancel | 0x20 | 0x300, {kAnswerRetry, kAnswerCancel}, 1, SAlertIcon::kWarning},
      {0x200, {kAnswerOk}, 0, SAlertIcon::kInformation},
  };
  for (const Case& c : cases) {
    SAlertLayout layout = DecodeAlertFlags(c.flags);
    EXPECT_EQ(layout.buttons, c.buttons) << std::hex << c.flags;
    EXPECT_EQ(layout.defaultIndex, c.defaultIndex) << std::hex << c.flags;
    EXPECT_EQ(layout.icon, c.icon) << std::hex << c.flags;
  }
  EXPECT_EQ(AlertMessage("Text", ""), SString("Text"));
  // A non-empty detail is joined to the text with a carriage return; an empty detail adds nothing.
  EXPECT_EQ(AlertMessage("Text", "Detail"), SString("Text\rDetail"));
}

}  // namespace
