// The Win32 backend on real windows (run under Wine): controls show the
// state of the toolkit's controls, and user actions on the native windows
// come back as commands and notifications.
#include "framework/ui/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "framework/event_queue.h"
#include "framework/ui/folder_chooser.h"
#include "framework/ui/alert.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/win32/win32_folder_chooser.h"
#include "framework/ui/win32/win32_frame_for_test.h"
#include "framework/ui/win32/win32_util.h"
#include "framework/ui/ui_recorder_for_test.h"
#include "framework/main_thread_call.h"

namespace {

struct SFound {
  const char* className;
  std::string text;
  HWND hwnd = nullptr;
};

BOOL CALLBACK FindChild(HWND child, LPARAM data) {
  auto* found = reinterpret_cast<SFound*>(data);
  char className[64];
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, found->className) != 0) return TRUE;
  if (!found->text.empty() && std::string(WindowText(child).c_str()) != found->text) return TRUE;
  found->hwnd = child;
  return FALSE;
}

HWND Child(HWND parent, const char* className, const std::string& text = "") {
  SFound found{className, text};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&found));
  return found.hwnd;
}

// Posts `task` to run inside the next (modal) loop.
class STaskEvent : public SEvent {
 public:
  explicit STaskEvent(std::function<void()> task) : SEvent(nullptr, 0), m_task(std::move(task)) {}
  void Deliver() override { m_task(); }

 private:
  std::function<void()> m_task;
};

void PostTask(std::function<void()> task) {
  SEventQueue::Get().Post(std::make_unique<STaskEvent>(std::move(task)));
}

// The toolkit's frame on real windows, as the keyboard and accessibility
// tests use it.
class Win32BackendTest : public Win32FrameTest {};

TEST_F(Win32BackendTest, NativeControlsFollowTheToolkitState) {
  MakeWindow();
  SStaticText* status = page->AddStaticText(SRect{10, 10, 480, 60}, "Initializing...");
  SPage* other = window->AddPage();
  SStaticText* hidden = other->AddStaticText(SRect{10, 10, 480, 60}, "Other page");
  SButton* exit = window->sharedStrip()->AddButton(SRect{390, 200, 480, 224}, "E&xit", 60006);
  window->Show();
  HWND frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(std::string(WindowText(frame).c_str()), "Demo");

  HWND statusHwnd = Child(frame, "Static", "Initializing...");
  ASSERT_NE(statusHwnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(statusHwnd));
  HWND hiddenHwnd = Child(frame, "Static", "Other page");
  ASSERT_NE(hiddenHwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(hiddenHwnd));

  status->SetText("An error occurred!\r\rdisk full");
  EXPECT_EQ(std::string(WindowText(statusHwnd).c_str()), "An error occurred!\r\n\r\ndisk full");
  window->ShowPage(other);
  EXPECT_FALSE(IsWindowVisible(statusHwnd));
  EXPECT_TRUE(IsWindowVisible(hiddenHwnd));

  HWND exitHwnd = Child(frame, "Button", "E&xit");
  ASSERT_NE(exitHwnd, nullptr);
  SendMessageA(exitHwnd, BM_CLICK, 0, 0);
  exit->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(exitHwnd));
  SendMessageA(frame, WM_CLOSE, 0, 0);
  SEventQueue::Get().Drain();
  EXPECT_EQ(recorder.commands, (std::vector<uint32_t>{60006, kCommandClose}));
  (void)hidden;
}

TEST_F(Win32BackendTest, PopupAndTreeReportUserChanges) {
  MakeWindow();
  SPopup* popup = page->AddPopup(SRect{10, 10, 200, 34});
  popup->SetNotification(2);
  popup->SetItems({"Easy Install", "Custom Install"});
  STreeControl* tree = page->AddTree(SRect{10, 40, 300, 180});
  tree->SetNotification(3);
  tree->InsertPath("Extras\\Fonts");
  tree->InsertPath("Extras\\Samples");
  window->Show();
  HWND frame = Frame();
  ASSERT_NE(frame, nullptr);

  HWND combo = Child(frame, "ComboBox");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
  SendMessageA(combo, CB_SETCURSEL, 1, 0);
  SendMessageA(frame, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(popup->selected(), 1);

  HWND treeHwnd = Child(frame, WC_TREEVIEWA);
  ASSERT_NE(treeHwnd, nullptr);
  HTREEITEM extras = TreeView_GetRoot(treeHwnd);
  ASSERT_NE(extras, nullptr);
  auto stateImage = [&](HTREEITEM item) {
    return static_cast<int>((TreeView_GetItemState(treeHwnd, item, TVIS_STATEIMAGEMASK) >> 12) & 0xF);
  };
  EXPECT_EQ(stateImage(extras), 1);  // unchecked
  tree->SetState(tree->FindPath("Extras\\Fonts"), kNodeChecked);
  EXPECT_EQ(stateImage(extras), 3);  // mixed
  // Space on the selected group ticks all its leaves.
  TreeView_SelectItem(treeHwnd, extras);
  NMTVKEYDOWN key = {};
  key.hdr.hwndFrom = treeHwnd;
  key.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(treeHwnd));
  key.hdr.code = TVN_KEYDOWN;
  key.wVKey = VK_SPACE;
  SendMessageA(frame, WM_NOTIFY, key.hdr.idFrom, reinterpret_cast<LPARAM>(&key));
  EXPECT_EQ(tree->State(tree->FindPath("Extras")), kNodeChecked);
  EXPECT_EQ(stateImage(extras), 2);
  EXPECT_EQ(stateImage(TreeView_GetChild(treeHwnd, extras)), 2);
  EXPECT_EQ(recorder.notifications, (std::vector<int>{2, 3}));
}

TEST_F(Win32BackendTest, PasswordPromptAnswersFromItsFields) {
  MakeWindow();
  window->Show();
  struct Case {
    int button;
    bool confirmed;
  };
  for (Case c : {Case{IDOK, true}, Case{IDCANCEL, false}}) {
    PostTask([c] {
      HWND prompt = FindWindowA("Orva-SModalWindow", nullptr);
      SetWindowTextA(Child(prompt, "Edit"), "alice");
      HWND password = GetDlgItem(prompt, 101);
      EXPECT_TRUE(GetWindowLongA(password, GWL_STYLE) & ES_PASSWORD);
      SetWindowTextA(password, "pw");
      SendMessageA(prompt, WM_COMMAND, c.button, 0);
    });
    SPasswordDialog dialog("example.org", "", "");
    EXPECT_EQ(dialog.Run(), c.confirmed);
    EXPECT_EQ(dialog.user(), SString(c.confirmed ? "alice" : ""));
    EXPECT_EQ(dialog.password(), SString(c.confirmed ? "pw" : ""));
    EXPECT_TRUE(IsWindowEnabled(Frame()));
  }
}

// Pixels in `area` (frame client coordinates at 96 DPI, scaled) that are not
// the frame's background: what is drawn there, children included.
int InkIn(HWND frame, const RECT& area) {
  RedrawWindow(frame, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  const RECT r = ScaledRect(area.left, area.top, area.right, area.bottom);
  HDC dc = GetDCEx(frame, nullptr, DCX_CACHE);  // children not clipped out
  const COLORREF background = GetSysColor(COLOR_BTNFACE);
  int ink = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (GetPixel(dc, x, y) != background) ++ink;
    }
  }
  ReleaseDC(frame, dc);
  return ink;
}

// The location box: a text moves right to make room for the warning picture
// and back. What it leaves inside the frame around it is erased.
TEST_F(Win32BackendTest, ControlsThatMoveOrHideInAGroupBoxLeaveNothingBehind) {
  MakeWindow();
  page->AddGroupBox(SRect{20, 128, 474, 198}, "Install Location");
  SPicture* warning = page->AddPicture(SRect{30, 146, 62, 178}, "warning");
  warning->SetVisible(false);
  SStaticText* text = page->AddStaticText(
      SRect{30, 144, 376, 196}, "MMMMMMMMMMMMMMMM MMMMMMMMMMMMMMMMMMMM MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
  window->Show();
  HWND frame = Frame();
  ASSERT_NE(frame, nullptr);
  // Between the picture and the moved text, and below the picture.
  const RECT beside = {63, 146, 67, 190};
  const RECT below = {31, 180, 61, 190};
  ASSERT_GT(InkIn(frame, beside), 0) << "the text does not reach the strip";

  warning->SetVisible(true);
  text->SetRect(SRect{68, 144, 376, 196});
  EXPECT_EQ(InkIn(frame, beside), 0);
  EXPECT_EQ(InkIn(frame, below), 0);

  // The picture goes and the text takes its place again; then the text
  // goes too: nothing of either stays.
  warning->SetVisible(false);
  text->SetRect(SRect{30, 144, 376, 196});
  text->SetVisible(false);
  EXPECT_EQ(InkIn(frame, RECT{30, 146, 376, 194}), 0);
}

// A long path in a static text is shortened in its middle until the text fits
// its control; a text that fits, or has no path, stays as it is.
TEST_F(Win32BackendTest, StaticTextsFitTheirControls) {
  MakeWindow();
  const std::string folder =
      "C:\\Program Files (x86)\\Publisher With A Long Name\\Products Of The Year\\"
      "Suite Two Thousand And Twenty Six\\Components And Parts Of The Suite\\Orva Demo\\"
      "Version Two\\Language English\\";
  const std::string sentence = "The directory \"Orva Demo\" will be created in the directory \"" +
                               std::string("C:\\") + std::string(120, 'x') + "\\Last\\\".";
  struct {
    std::string text;
    bool shortened;
  } const cases[] = {
      {"The directory \"Orva Demo\" will be created in the directory \"C:\\Program Files\\\".",
       false},
      {sentence, true},
      {"The directory \"Orva Demo\" will be created in the directory \"" + folder + "\".", true},
      {std::string(400, 'w'), false},
  };
  SStaticText* text = page->AddStaticText(SRect{68, 144, 376, 196}, "");
  window->Show();
  HWND hwnd = Child(Frame(), "Static");
  ASSERT_NE(hwnd, nullptr);
  RECT client;
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  SelectObject(dc, ControlFont());
  for (const auto& c : cases) {
    text->SetText(c.text.c_str());
    const std::string shown = WindowText(hwnd).c_str();
    if (!c.shortened) {
      EXPECT_EQ(shown, c.text);
      continue;
    }
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(0, 20), c.text.substr(0, 20));
    EXPECT_EQ(shown.substr(shown.size() - 6), c.text.substr(c.text.size() - 6));
    RECT needed = {0, 0, client.right, 0};
    DrawTextA(dc, shown.c_str(), -1, &needed, DT_CALCRECT | kStaticTextFormat);
    EXPECT_LE(needed.bottom, client.bottom) << shown;
  }
  ReleaseDC(hwnd, dc);
}

TEST_F(Win32BackendTest, TransferWindowShowsAfterItsDelayAndCancels) {
  MakeWindow();
  window->Show();
  STransferDialog quick("Getting list of files...", 60000);
  int polls = 0;
  quick.RunModal([&] { return ++polls < 3; }, [] {});
  EXPECT_FALSE(quick.shown());

  STransferDialog slow("Getting list of files...", 0);
  bool running = true;
  PostTask([] {
    HWND transfer = FindWindowA("Orva-SModalWindow", nullptr);
    EXPECT_NE(Child(transfer, "Static", "Getting list of files..."), nullptr);
    // Titled as the window it waits over, not with the installer's name.
    EXPECT_EQ(std::string(WindowText(transfer).c_str()), "Demo");
    SendMessageA(Child(transfer, "Button"), BM_CLICK, 0, 0);
  });
  slow.RunModal([&] { return running; }, [&] { running = false; });
  EXPECT_TRUE(slow.shown());
  EXPECT_TRUE(slow.cancelled());
  EXPECT_TRUE(IsWindowEnabled(Frame()));
}

}  // namespace

namespace {

// Shown only when the interface check script asks for it (it takes the
// screenshot and answers the box with Return, which presses the default
// button); skipped in ordinary test runs, which have nobody to answer.
TEST(Win32AlertShotTest, ReturnPressesTheDefaultButton) {
  const char* wanted = std::getenv("ORVA_GUI_ALERT");
  if (wanted == nullptr || *wanted == '\0') GTEST_SKIP() << "needs the interface check script";
  SUiBackend::SetApplicationName("Orva Demo");
  SEventQueue::Get().SetMainThread();
  SWin32Backend backend;
  SUiBackend::SetCurrent(&backend);
  // A worker's main-thread task runs while the box is up, not after it.
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    const std::atomic<bool> never{false};
    bool answer = false;
    CallOnMainThread([&] { return ran = true; }, never, &answer);
  });
  EXPECT_EQ(Alert("Are you sure you want to cancel?", "", kAlertYesNo | kAlertQuestion), kAnswerYes);
  EXPECT_TRUE(ran.load());
  SEventQueue::Get().Drain();
  worker.join();
  SUiBackend::SetCurrent(nullptr);
}

}  // namespace

namespace {

// Typed into the "Create New Folder" dialog while it runs its own loop.
struct SCreateFolderScript {
  SString afterRefused;
  bool done = false;
};
SCreateFolderScript g_script;

void CALLBACK TypeIntoCreateFolder(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowA(nullptr, "Create New Folder");
  if (dialog == nullptr || g_script.done) return;
  g_script.done = true;
  KillTimer(nullptr, timer);
  HWND edit = GetDlgItem(dialog, kCreateFolderName);
  SetWindowTextA(edit, "Tools");
  SendMessageA(edit, EM_SETSEL, 5, 5);
  // A ":" is refused at once: the field goes back to the last good text.
  SetWindowTextA(edit, "Tools:2");
  g_script.afterRefused = WindowText(edit);
  SetWindowTextA(edit, "Tools 2");
  SendMessageA(dialog, WM_COMMAND, kCreateFolderOk, 0);
}

TEST(Win32CreateFolderTest, RefusedCharactersPutBackThePreviousName) {
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  if (probe == nullptr) GTEST_SKIP() << "no display for top-level windows";
  DestroyWindow(probe);
  g_script = SCreateFolderScript();
  SetTimer(nullptr, 0, 50, TypeIntoCreateFolder);
  SString name;
  EXPECT_EQ(RunCreateFolderDialog(nullptr, &name), kCreateFolderOk);
  EXPECT_EQ(g_script.afterRefused, SString("Tools"));
  EXPECT_EQ(name, SString("Tools 2"));
}

}  // namespace

namespace {

// The shell's folder browser, answered by the interface check script with
// Return (OK on the starting folder) or Escape (Cancel); skipped otherwise.
TEST(Win32FolderShotTest, ChooserReturnsTheFolderOrKeepsThePreviousOne) {
  const char* answer = std::getenv("ORVA_GUI_FOLDER");
  if (answer == nullptr || *answer == '\0') GTEST_SKIP() << "needs the interface check script";
  SEventQueue::Get().SetMainThread();
  SWin32Backend backend;
  SUiBackend::SetCurrent(&backend);
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  SString start = SString(windows) + "\\";
  SString path = start;
  bool chosen = ChooseFolder(path, "Please select a folder to install into.");
  if (std::string(answer) == "ok") {
    EXPECT_TRUE(chosen);
  } else {
    EXPECT_FALSE(chosen);
  }
  EXPECT_EQ(path.CompareNoCase(start), 0) << path.c_str();
  SUiBackend::SetCurrent(nullptr);
}

}  // namespace
