// Every text of the installer's pages fits its control, in the languages
// whose texts run longest or draw widest (German, Japanese, Arabic and the
// pseudo-language, which makes every text about 40 % longer) and in English.
// Each control is measured with its own font (WM_GETFONT); a text wider than
// its control, or a static text that wraps past its height, fails the test.
// The pages: the choice page (Easy and Custom, the component tree, the
// location, one that needs an administrator), the progress page, the final and the error status, and the
// password prompt.
//
// Needs a display for top-level windows (tests/scripts/wine_text_fits.sh
// runs it on a virtual one at 96 and at 144 DPI); without one it is skipped.
// With ORVA_TEXT_FIT_SHOTS set to a folder, it also saves a picture of the
// Custom page and of the progress page in each language there
// (TAG-custom.bmp, TAG-progress.bmp).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pages/choice_page.h"
#include "app/pages/updater_window.h"
#include "app/passes/elevated_relaunch.h"
#include "app/state/verb_text.h"
#include "framework/event_queue.h"
#include "framework/language.h"
#include "framework/string_table.h"
#include "framework/ui/application.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/ui_backend.h"
#include "framework/ui/win32/win32_util.h"
#include "framework/wide_text_win32.h"
#include "packlist/pack_list_reader.h"
#include "string_ids.h"
#include "tests/test_util.h"

namespace {

// An application that neither looks for nor waits on another copy.
class SFitApplication : public SApplication {
 public:
  SString WindowClassName() const override { return "Orva-STextFitTest"; }
  bool RunsBesideEarlierCopy(const SString&) const override { return true; }
};

// Runs `task` inside the next (modal) loop.
class STaskEvent : public SEvent {
 public:
  explicit STaskEvent(std::function<void()> task) : SEvent(nullptr, 0), m_task(std::move(task)) {}
  void Deliver() override { m_task(); }

 private:
  std::function<void()> m_task;
};

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return Utf8Text(name, lstrlenW(name)).c_str();
}

// What of one visible control's text does not fit it ("" when it fits).
std::string Overflow(HWND control) {
  const std::string kind = ClassOf(control);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  RECT client;
  GetClientRect(control, &client);
  const int width = client.right;
  const int height = client.bottom;
  const HFONT font = FontOf(control);
  const SString text = WindowText(control);
  auto report = [&](int needed, int neededHeight) {
    return "\"" + std::string(text.c_str()) + "\" (" + kind + ") needs " +
           std::to_string(needed) + "x" + std::to_string(neededHeight) + ", has " +
           std::to_string(width) + "x" + std::to_string(height);
  };
  if (kind == "Button") {
    if (text.IsEmpty()) return "";
    const LONG type = style & BS_TYPEMASK;
    const SIZE size = MeasureText(font, text, DT_SINGLELINE);
    if (type == BS_GROUPBOX) {
      return size.cx + GroupBoxTextMargin() <= width ? "" : report(size.cx + GroupBoxTextMargin(), size.cy);
    }
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
        type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
      const int box = GetSystemMetrics(SM_CXMENUCHECK) + Scaled(4);
      return size.cx + box <= width ? "" : report(size.cx + box, size.cy);
    }
    return size.cx + ButtonTextMargin() <= width && size.cy <= height
               ? ""
               : report(size.cx + ButtonTextMargin(), size.cy);
  }
  if (kind == "Static") {
    if (text.IsEmpty() || (style & SS_TYPEMASK) == SS_ICON) return "";
    const UINT format = DT_WORDBREAK | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    const SIZE size = MeasureText(font, text, format, width);
    return size.cx <= width && size.cy <= height ? "" : report(size.cx, size.cy);
  }
  if (kind == "ComboBox") {
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    int room = width - PopupTextMargin();
    if (GetComboBoxInfo(control, &info)) room = info.rcItem.right - info.rcItem.left;
    const int count = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      const int length = static_cast<int>(SendMessageW(control, CB_GETLBTEXTLEN, i, 0));
      std::wstring item(static_cast<size_t>(length) + 1, L'\0');
      SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
      const SString itemText = Utf8Text(item.c_str(), length);
      const SIZE size = MeasureText(font, itemText, DT_SINGLELINE | DT_NOPREFIX);
      if (size.cx > room) {
        return "\"" + std::string(itemText.c_str()) + "\" (ComboBox item) needs " +
               std::to_string(size.cx) + ", has " + std::to_string(room);
      }
    }
  }
  return "";
}

BOOL CALLBACK CollectChild(HWND child, LPARAM found) {
  if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
  return TRUE;
}

// Whether a visible control of `window` shows `text`.
bool Shows(HWND window, const SString& text) {
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    if (WindowText(child) == text) return true;
  }
  return false;
}

bool IsGroupBox(HWND control) {
  return ClassOf(control) == "Button" && (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// What does not fit among the visible controls of `window`: a text wider
// than its control, two controls over each other (a group box surrounds
// others and does not count), a control beyond the window's client area, a
// window wider than the work area.
std::vector<std::string> Overflows(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  std::vector<std::string> faults;
  for (HWND child : children) {
    const std::string fault = Overflow(child);
    if (!fault.empty()) faults.push_back(fault);
  }
  RECT client;
  GetClientRect(window, &client);
  auto rectOf = [window](HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  auto name = [](HWND child) { return "\"" + std::string(WindowText(child).c_str()) + "\" (" + ClassOf(child) + ")"; };
  for (size_t i = 0; i < children.size(); ++i) {
    if (GetParent(children[i]) != window || ClassOf(children[i]) == "ComboLBox") continue;
    const RECT a = rectOf(children[i]);
    if (a.left < client.left || a.right > client.right || a.bottom > client.bottom) {
      faults.push_back(name(children[i]) + " lies beyond the window's client area");
    }
    if (IsGroupBox(children[i])) continue;
    for (size_t j = i + 1; j < children.size(); ++j) {
      if (GetParent(children[j]) != window || IsGroupBox(children[j])) continue;
      RECT b = rectOf(children[j]);
      RECT both;
      // A drop-down list's window reaches over what lies below it: only its
      // field counts.
      RECT first = a;
      if (ClassOf(children[i]) == "ComboBox") {
        COMBOBOXINFO info = {};
        info.cbSize = sizeof(info);
        if (GetComboBoxInfo(children[i], &info)) first.bottom = first.top + (info.rcButton.bottom + info.rcButton.top);
      }
      if (ClassOf(children[j]) == "ComboBox") {
        COMBOBOXINFO info = {};
        info.cbSize = sizeof(info);
        if (GetComboBoxInfo(children[j], &info)) b.bottom = b.top + (info.rcButton.bottom + info.rcButton.top);
      }
      if (IntersectRect(&both, &first, &b)) {
        faults.push_back(name(children[i]) + " and " + name(children[j]) + " lie over each other");
      }
    }
  }
  RECT own;
  RECT area;
  GetWindowRect(window, &own);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  if (own.right - own.left > area.right - area.left) faults.push_back("the window is wider than the screen");
  return faults;
}

// Saves what the client area of `window` shows as a 24-bit BMP file.
void SaveShot(HWND window, const std::string& path) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right;
  const int height = client.bottom;
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // A mirrored window's picture copied into a left-to-right bitmap comes out
  // flipped, letters too, unless the copy is told not to mirror it.
  BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY | NOMIRRORBITMAP);
  GdiFlush();
  const DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
  const DWORD size = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = file.bfOffBits + size;
  if (FILE* out = fopen(path.c_str(), "wb")) {
    fwrite(&file, sizeof(file), 1, out);
    fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out);
    if (bits != nullptr) fwrite(bits, 1, size, out);
    fclose(out);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
}

class PageTextFitTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display for top-level windows";
    DestroyWindow(probe);
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    SApplication::SetInstanceFolderForTesting(m_dir.path().c_str());
    SetStringLanguage(LanguageForTag(GetParam()));
    ASSERT_STREQ(LanguageTag(LanguageForTag(GetParam())), GetParam());
    const char* shots = getenv("ORVA_TEXT_FIT_SHOTS");
    if (shots != nullptr && *shots != 0) m_shots = shots;

    m_state.mode = kModeInstall;
    m_state.product.code = "demo";
    m_state.product.name = "Demo";
    m_state.product.installName = "Demo";
    m_state.topItemName = "Demo";
    m_state.installLocation.Resolve(m_dir.MakeDir("Programs").c_str());
    Offer("base", "Demo", "", false);
    Offer("docs", "Documentation", "Extras", true);
    Offer("samples", "Samples", "Extras", true);
    m_app = std::make_unique<SFitApplication>();
    ASSERT_TRUE(m_app->Start(SString()));
    m_window = std::make_unique<SUpdaterWindow>(*m_app, m_state);
    m_app->mainFrame()->Show();
  }
  void TearDown() override {
    m_window.reset();
    if (m_app) m_app->mainFrame()->Hide();
    m_app.reset();
    SEventQueue::Get().Discard();
    SetStringLanguage(kEnglish);
    SApplication::SetInstanceFolderForTesting(SString());
  }

  void Offer(const char* code, const char* name, const char* group, bool optional) {
    const std::string text = std::string("<fileset code=\"") + code + "\" name=\"" + name +
                             "\"><folder name=\"Demo\"><file name=\"" + code +
                             ".txt\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" "
                             "datachk=\"1\" datalen=\"4096\"></folder></fileset>";
    const char* end = nullptr;
    SString source;
    SOfferedFileset offered;
    offered.fileset = ReadPackList(text.c_str(), &end, &source, false);
    ASSERT_TRUE(offered.fileset);
    offered.group = group;
    offered.optional = optional;
    offered.selected = true;
    if (optional) ++m_state.optionalCount;
    m_state.filesets.push_back(std::move(offered));
  }

  HWND Frame() const { return FindWindowA("Orva-STextFitTest", nullptr); }

  // Every text of the main window's page shown now fits.
  void ExpectFits(const char* page) {
    UiRunOnce();
    for (const std::string& fault : Overflows(Frame())) {
      ADD_FAILURE() << GetParam() << ", " << page << " at " << LayoutDpi() << " DPI: " << fault;
    }
  }
  void Shot(const char* page) {
    if (m_shots.empty()) return;
    SaveShot(Frame(), m_shots + "\\" + GetParam() + "-" + page + ".bmp");
  }

  testutil::ScratchDir m_dir;
  SRunState m_state;
  std::unique_ptr<SFitApplication> m_app;
  std::unique_ptr<SUpdaterWindow> m_window;
  std::string m_shots;
};

TEST_P(PageTextFitTest, EveryPageFitsItsTexts) {
  HWND frame = Frame();
  ASSERT_NE(frame, nullptr);
  m_window->ShowStatus(SString(kStrInitializing));
  ExpectFits("the first status");

  SChoicePage& choice = m_window->choicePage();
  choice.ShowChoices();
  ExpectFits("the Easy page");
  ASSERT_NE(choice.choicePopup(), nullptr);
  choice.choicePopup()->Choose(1);
  ExpectFits("the Custom page");
  Shot("custom");

  // A location that needs an administrator: the warning, its sentence and
  // the button that continues as one.
  _putenv((std::string(kNeedsAdministratorVariable) + "=1").c_str());
  choice.RefreshLocation();
  _putenv((std::string(kNeedsAdministratorVariable) + "=").c_str());
  EXPECT_TRUE(Shows(frame, SString(kStrContinueAsAdministrator)));
  ExpectFits("the location that needs an administrator");
  choice.RefreshLocation();

  m_window->ShowProgress(SString::Substitute(SString(kStrVerbingItem),
                                            VerbText(kModeInstall, kVerbBase | kVerbCapitalize),
                                            SString("Demo")),
                         12, 1 << 20);
  m_window->BeginItem("Demo\\Documentation\\readme.txt", 4096);
  m_window->Advance(2048);
  m_window->SetTransferStatus(SString(kStrGettingList));
  ExpectFits("the progress page");
  Shot("progress");

  m_window->ShowStatus(SString::Substitute(SString(kStrSucceeded), SString("Demo"),
                                           VerbText(kModeInstall, kVerbParticiple)));
  m_window->ShowResultButton(SString(kStrStartItNow), 1);
  m_window->ShowExitButton();
  ExpectFits("the final page");

  m_window->HideResultButton();
  m_window->ShowStatus(SString::Substitute(SString(kStrErrorWhile), VerbText(kModeInstall, kVerbIng),
                                           SString("Demo"), SString(kStrListFailed)),
                       true);
  m_window->ShowCancelButton(true);
  ExpectFits("the error page");
}

TEST_P(PageTextFitTest, PasswordPromptFitsItsTexts) {
  std::vector<std::string> faults;
  bool looked = false;
  // Looks at the prompt once it is up, then cancels it.
  SEventQueue::Get().Post(std::make_unique<STaskEvent>([&] {
    HWND prompt = FindWindowW(L"Orva-SModalWindow", nullptr);
    if (prompt != nullptr) {
      faults = Overflows(prompt);
      looked = true;
      SendMessageW(prompt, WM_COMMAND, IDCANCEL, 0);
    }
  }));
  SPasswordDialog dialog("downloads.example.com", "", "");
  EXPECT_FALSE(SUiBackend::Current().RunPasswordDialog(dialog));
  EXPECT_TRUE(looked);
  for (const std::string& fault : faults) {
    ADD_FAILURE() << GetParam() << ", the password prompt at " << LayoutDpi() << " DPI: " << fault;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, PageTextFitTest,
                         testing::Values("en", "de", "ja", "ar", "qps"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
