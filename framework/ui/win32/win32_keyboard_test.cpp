// Keyboard-only use of the Win32 backend's frame on real windows (under
// Wine): real key presses go through the system's input queue and the
// backend's pump (the dialog manager), as a person's would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "framework/ui/win32/win32_frame_for_test.h"
#include "framework/ui/win32/win32_util.h"

namespace {

constexpr uint32_t kInstallCommand = 0x696E7374;  // "inst"

class Win32KeyboardTest : public Win32FrameTest {
 protected:
  // Presses `key` (a virtual key) with the modifiers held, as the keyboard
  // would, and lets the pump handle it.
  void Press(WORD key, std::vector<WORD> modifiers = {}) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = vk;
      input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, 0));
      input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      inputs.push_back(input);
    };
    for (WORD modifier : modifiers) add(modifier, false);
    add(key, false);
    add(key, true);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) add(*it, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Settle();
  }
  // The window with the focus, named by its text (a button's label), or by
  // its class (a pop-up, a text without one); "frame" for the frame, "" for
  // none.
  std::string Focused() const {
    HWND focus = GetFocus();
    if (focus == nullptr) return "";
    if (focus == Frame()) return "frame";
    char name[64] = {};
    GetClassNameA(focus, name, sizeof name);
    // A drop-down list shows its item as its text: named by its class.
    if (lstrcmpiA(name, "ComboBox") == 0) return "ComboBox";
    std::string text = WindowText(focus).c_str();
    return text.empty() ? name : text;
  }
  // Shows the window in front, as the installer's is when it starts.
  void ShowInFront() {
    window->Show();
    SetForegroundWindow(Frame());
    Settle();
  }
};

// The choice page as the installer builds it: the shared Exit first (made
// with the window), the page's controls after the frame is shown.
struct SChoice {
  SPopup* popup;
  SButton* choose;
  SButton* install;
  SButton* exit;
};

SChoice BuildChoicePage(SFrameWindow& window, SPage* status, SPage* choice) {
  status->AddStaticText(SRect{20, 20, 474, 150}, "Initializing...");
  SChoice built{};
  built.exit = window.sharedStrip()->AddButton(SRect{394, 208, 474, 232}, "E&xit", 60006);
  window.SetCancelButton(built.exit);
  window.Show();
  SetForegroundWindow(FindWindowA("Orva-STestFrame", nullptr));
  built.popup = choice->AddPopup(SRect{20, 10, 200, 32});
  built.popup->SetItems({"Easy Install", "Custom Install"});
  built.popup->SetSelected(0);
  choice->AddStaticText(SRect{20, 44, 474, 76}, "Click the Install button to install Demo.");
  choice->AddGroupBox(SRect{20, 128, 474, 198}, "Install Location");
  choice->AddStaticText(SRect{30, 144, 376, 196}, "The folder \"Demo\" will be created.");
  built.choose = choice->AddButton(SRect{384, 146, 464, 170}, "Choose...");
  choice->AddStaticText(SRect{20, 212, 294, 230}, "Space required: 1 KB");
  built.install = choice->AddButton(SRect{304, 208, 384, 232}, "Install", kInstallCommand);
  built.install->SetDefault(true);
  window.ShowPage(choice);
  return built;
}

TEST_F(Win32KeyboardTest, TabVisitsThePageInReadingOrderThenTheSharedButtons) {
  MakeWindow();
  SPage* choice = window->AddPage();
  BuildChoicePage(*window, page, choice);
  Settle();
  // The new page gives its first control the focus.
  EXPECT_EQ(Focused(), "ComboBox");
  const std::vector<std::string> forward = {"Choose...", "Install", "E&xit", "ComboBox"};
  for (const std::string& expected : forward) {
    Press(VK_TAB);
    EXPECT_EQ(Focused(), expected);
  }
  const std::vector<std::string> backward = {"E&xit", "Install", "Choose...", "ComboBox"};
  for (const std::string& expected : backward) {
    Press(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(Focused(), expected);
  }
}

TEST_F(Win32KeyboardTest, KeysActOnThePageWithoutTheMouse) {
  struct Case {
    const char* what;
    const char* focusOn;  // a button's label; "" leaves the page's first control
    WORD key;
    std::vector<WORD> modifiers;
    uint32_t command;       // posted by the key (0: none)
    const char* focusAfter;
  };
  const Case cases[] = {
      {"Escape presses Exit", "", VK_ESCAPE, {}, 60006, "ComboBox"},
      {"Return presses the default button", "", VK_RETURN, {}, kInstallCommand, "ComboBox"},
      {"Alt and the mnemonic press Exit", "Choose...", 'X', {VK_MENU}, 60006, "E&xit"},
      {"an arrow key leaves a button's focus alone", "Choose...", VK_DOWN, {}, 0, "Choose..."},
      {"an arrow key leaves a button's focus alone", "Install", VK_RIGHT, {}, 0, "Install"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeWindow();
    SPage* choice = window->AddPage();
    SChoice built = BuildChoicePage(*window, page, choice);
    Settle();
    for (SButton* button : {built.choose, built.install}) {
      if (button->text() == SString(c.focusOn)) {
        SetFocus(FindWindowExA(Frame(), nullptr, "Button", c.focusOn));
      }
    }
    recorder.commands.clear();
    Press(c.key, c.modifiers);
    SEventQueue::Get().Drain();
    std::vector<uint32_t> expected;
    if (c.command != 0) expected.push_back(c.command);
    EXPECT_EQ(recorder.commands, expected);
    EXPECT_EQ(Focused(), c.focusAfter);
    window.reset();
    Settle();
  }
}

TEST_F(Win32KeyboardTest, FocusMovesOnWhenItsControlGoesAway) {
  MakeWindow();
  SPage* choice = window->AddPage();
  SChoice built = BuildChoicePage(*window, page, choice);
  SPage* progress = window->AddPage();
  progress->AddStaticText(SRect{20, 20, 474, 40}, "Installing Demo");
  progress->AddProgressBar(SRect{20, 80, 474, 98});
  Settle();
  SetFocus(FindWindowExA(Frame(), nullptr, "Button", "Install"));
  ASSERT_EQ(Focused(), "Install");
  // Install pressed: the progress page has no control but the shared
  // button, now Cancel; the focus goes there, so Escape and Return work.
  window->ShowPage(progress);
  built.exit->SetText("Cancel");
  Settle();
  EXPECT_EQ(Focused(), "Cancel");
  // Cancel disabled while the pass commits: the frame keeps the focus.
  built.exit->SetEnabled(false);
  Settle();
  EXPECT_EQ(Focused(), "frame");
  built.exit->SetEnabled(true);
  built.exit->SetText("E&xit");
  window->ShowPage(choice);
  Settle();
  EXPECT_EQ(Focused(), "ComboBox");
  // A control hidden under the focus hands it on.
  SetFocus(FindWindowExA(Frame(), nullptr, "Button", "Choose..."));
  built.choose->SetVisible(false);
  Settle();
  EXPECT_EQ(Focused(), "ComboBox");
}

}  // namespace
