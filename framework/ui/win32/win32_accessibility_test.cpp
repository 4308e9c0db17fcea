// What screen readers get from the Win32 backend, on real windows (under
// Wine). Wine's oleacc gives every control only the generic client object
// (no tree or progress proxy: no children, no item names), so the tests
// read what the system's proxies read on Windows: the tree's style and each
// item's text and state image, the progress control's position, and the
// accessibility events the windows raise.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/win32/win32_frame_for_test.h"
#include "framework/ui/win32/win32_util.h"
#include "framework/wide_text_win32.h"

namespace {

// The accessibility events raised in this process while it lives.
struct SEventLog {
  std::vector<std::pair<DWORD, HWND>> events;
  bool Has(DWORD event, HWND hwnd) const {
    for (const auto& each : events) {
      if (each.first == event && each.second == hwnd) return true;
    }
    return false;
  }
};
SEventLog* g_log = nullptr;

void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD) {
  if (g_log != nullptr) g_log->events.emplace_back(event, hwnd);
}

class Win32AccessibilityTest : public Win32FrameTest {
 protected:
  void SetUp() override {
    Win32FrameTest::SetUp();
    if (IsSkipped()) return;
    g_log = &log;
    hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, Record, GetCurrentProcessId(), 0,
                           WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
  }
  void TearDown() override {
    if (hook != nullptr) UnhookWinEvent(hook);
    g_log = nullptr;
    Win32FrameTest::TearDown();
  }
  // The events raised so far reach the hook through the pump.
  void Listen() {
    Settle();
  }

  SEventLog log;
  HWINEVENTHOOK hook = nullptr;
};

// An item's text and state image (1 unchecked, 2 checked, 3 mixed), as the
// system's tree proxy reads them for a tree with check boxes.
struct SItem {
  std::string name;
  int stateImage;
  bool operator==(const SItem&) const = default;
};
void PrintTo(const SItem& item, std::ostream* out) { *out << item.name << ":" << item.stateImage; }

std::vector<SItem> Items(HWND tree) {
  std::vector<SItem> items;
  for (HTREEITEM item = TreeView_GetRoot(tree); item != nullptr;) {
    wchar_t text[128] = {};
    TVITEMW data = {};
    data.mask = TVIF_TEXT | TVIF_STATE | TVIF_HANDLE;
    data.hItem = item;
    data.stateMask = TVIS_STATEIMAGEMASK;
    data.pszText = text;
    data.cchTextMax = 128;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
    items.push_back({Utf8Text(text, lstrlenW(text)).c_str(),
                     static_cast<int>((data.state & TVIS_STATEIMAGEMASK) >> 12)});
    HTREEITEM next = TreeView_GetChild(tree, item);
    while (next == nullptr && item != nullptr) {
      next = TreeView_GetNextSibling(tree, item);
      if (next == nullptr) item = TreeView_GetParent(tree, item);
    }
    item = next;
  }
  return items;
}

TEST_F(Win32AccessibilityTest, TreeItemsShowTheirNamesAndCheckStates) {
  MakeWindow();
  STreeControl* tree = page->AddTree(SRect{20, 58, 474, 122});
  tree->SetNotification(3);
  tree->InsertPath("Extras\\Fonts");
  tree->InsertPath("Extras\\Samples");
  tree->InsertPath("Program");
  tree->SetState(tree->FindPath("Extras\\Fonts"), kNodeChecked);
  tree->SetState(tree->FindPath("Program"), kNodeChecked);
  window->Show();
  SetForegroundWindow(Frame());
  Settle();
  HWND hwnd = Native(tree);
  ASSERT_NE(hwnd, nullptr);
  // The style under which the system's proxy reports an item's check
  // state from its state image.
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & TVS_CHECKBOXES);
  EXPECT_EQ(Items(hwnd), (std::vector<SItem>{
                             {"Extras", 3}, {"Fonts", 2}, {"Samples", 1}, {"Program", 2}}));

  // Space on the selected item, from the keyboard, ticks it once: the tree
  // shows what the toolkit holds (the tree's own toggle of its check box
  // would turn the group's image back).
  SetFocus(hwnd);
  TreeView_SelectItem(hwnd, TreeView_GetRoot(hwnd));
  for (uint16_t expected : {kNodeChecked, kNodeUnchecked}) {
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_SPACE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
    Settle();
    EXPECT_EQ(tree->State(tree->FindPath("Extras")), expected);
    const int image = expected == kNodeChecked ? 2 : 1;
    EXPECT_EQ(Items(hwnd), (std::vector<SItem>{
                               {"Extras", image}, {"Fonts", image}, {"Samples", image}, {"Program", 2}}));
  }
  // A click on an item's box, with the mouse, ticks it once as well.
  HTREEITEM program = TreeView_GetNextSibling(hwnd, TreeView_GetRoot(hwnd));
  RECT text = {};
  ASSERT_TRUE(TreeView_GetItemRect(hwnd, program, &text, TRUE));
  TVHITTESTINFO hit = {};
  hit.pt.y = (text.top + text.bottom) / 2;
  for (hit.pt.x = 0; hit.pt.x < text.left; ++hit.pt.x) {
    if (TreeView_HitTest(hwnd, &hit) == program && (hit.flags & TVHT_ONITEMSTATEICON)) break;
  }
  ASSERT_LT(hit.pt.x, text.left) << "no check box left of the item's text";
  POINT at = hit.pt;
  ClientToScreen(hwnd, &at);
  INPUT click[3] = {};
  for (INPUT& input : click) {
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  }
  click[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  click[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SendInput(3, click, sizeof(INPUT));
  Settle();
  EXPECT_EQ(tree->State(tree->FindPath("Program")), kNodeUnchecked);
  EXPECT_EQ(Items(hwnd).back(), (SItem{"Program", 1}));
  EXPECT_EQ(recorder.notifications, (std::vector<int>{3, 3, 3}));
}

TEST_F(Win32AccessibilityTest, PageTextsErrorsAndProgressStepsAreAnnounced) {
  MakeWindow();
  SStaticText* status = page->AddStaticText(SRect{20, 20, 474, 150}, "Initializing...");
  SPage* progressPage = window->AddPage();
  SStaticText* title = progressPage->AddStaticText(SRect{20, 20, 474, 40}, "Installing Demo");
  SProgressBar* bar = progressPage->AddProgressBar(SRect{20, 80, 474, 98});
  window->Show();
  Listen();
  HWND statusHwnd = Native(status);
  HWND titleHwnd = Native(title);
  HWND barHwnd = Native(bar);
  char className[64] = {};
  GetClassNameA(barHwnd, className, sizeof className);
  EXPECT_EQ(std::string(className), PROGRESS_CLASSA);

  struct Step {
    const char* what;
    std::function<void()> act;
    DWORD event;
    HWND* on;
  };
  const Step steps[] = {
      {"a new status text", [&] { status->SetText("Looking for the installation..."); },
       EVENT_OBJECT_NAMECHANGE, &statusHwnd},
      {"an error text", [&] { status->SetText("An error occurred!", true); }, EVENT_SYSTEM_ALERT,
       &statusHwnd},
      {"the page's texts", [&] { window->ShowPage(progressPage); }, EVENT_OBJECT_NAMECHANGE,
       &titleHwnd},
      {"a step of the progress", [&] {
         bar->SetRange(1000);
         bar->SetValue(500);
       },
       EVENT_OBJECT_VALUECHANGE, &barHwnd},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    log.events.clear();
    step.act();
    Listen();
    EXPECT_TRUE(log.Has(step.event, *step.on));
  }
  // The control reads its value as the share done.
  const int range = static_cast<int>(SendMessageW(barHwnd, PBM_GETRANGE, FALSE, 0));
  const int position = static_cast<int>(SendMessageW(barHwnd, PBM_GETPOS, 0, 0));
  EXPECT_EQ(position * 100 / range, 50);
}

}  // namespace
