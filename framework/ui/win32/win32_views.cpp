// Views of the Win32 backend: the main frame and its controls as real
// windows. A frame's window is made when it is first shown; its controls are
// made then (or when added later) as children of it, all pages together,
// and shown or hidden with the page they lie on.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>

#include "framework/single_instance.h"
#include "framework/ui/control.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/tree_control.h"
#include "framework/ui/win32/win32_backend.h"
#include "framework/ui/win32/win32_layout_direction.h"
#include "framework/ui/win32/win32_util.h"
#include "framework/wide_text_win32.h"

namespace {

constexpr int kFirstControlId = 1000;
// Posted to the frame after its controls changed: the focus moves to a
// control the keyboard can use once the page has settled.
constexpr UINT kPlaceFocusMessage = WM_APP + 41;

class SWin32ControlView;

// The frame's native window and the controls living in it.
class SWin32WindowView : public SWindowView {
 public:
  SWin32WindowView(SWin32Backend* backend, SFrameWindow* window) : m_backend(backend), m_window(window) {}
  ~SWin32WindowView() override {
    if (m_hwnd != nullptr) {
      SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
      DestroyWindow(m_hwnd);
    }
    if (m_menu != nullptr && m_hwnd == nullptr) DestroyMenu(m_menu);
  }

  void Update(unsigned what) override;

  HWND hwnd() const { return m_hwnd; }
  SFrameWindow* window() const { return m_window; }
  int Register(SControl* control) {
    int id = m_nextId++;
    m_controls[id] = control;
    return id;
  }
  void Unregister(int id) { m_controls.erase(id); }
  // Keeps the Z order, which is also the Tab order, as the pages read: the
  // page's controls, then the shared strip's, then the group boxes (which
  // lie under the controls they surround).
  void KeepGroupBoxesAtBottom() const;

  // ---- Width from the texts ----
  // Every horizontal coordinate of the layout is stretched by one factor, in
  // thousandths: 1000 keeps the layout as written. It grows (never shrinks,
  // so the window does not jump between pages) until each control's text
  // fits it as measured with the control's font, within the work area;
  // the window grows with it rather than have a longer language cut off.
  int Stretched(int x) const {
    const long long product = static_cast<long long>(x) * m_stretch;
    return static_cast<int>((product + 500) / 1000);
  }
  // The largest factor with which the window still fits the work area.
  int MaxStretch() const;
  // Looks at every control's text and widens the layout when one needs it.
  // `creating` is a control whose native window is being made: its view is
  // not attached to it yet, so it is looked at and moved on its own.
  void FitTexts(SWin32ControlView* creating = nullptr);
  // A control was hidden, shown, enabled or disabled: the focus is looked
  // at again once the change is complete (a posted message).
  void FocusLater();
  SControl* ControlById(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
  }
  int IdOf(const SControl* control) const {
    for (const auto& entry : m_controls) {
      if (entry.second == control) return entry.first;
    }
    return 0;
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Create();
  void BuildMenus();
  // Whether `child` is a control the keyboard can reach now: a tab stop
  // whose control is shown and enabled.
  bool Usable(HWND child) const;
  // The active frame keeps the focus on a usable control: the one that had
  // it last, else the first tab stop of the page (a page change thus moves
  // the focus to the new page, where a screen reader reads it).
  void PlaceFocus();

  SWin32Backend* m_backend;
  SFrameWindow* m_window;
  HWND m_hwnd = nullptr;
  HMENU m_menu = nullptr;
  HWND m_lastFocus = nullptr;
  bool m_focusPending = false;
  // Another page was shown: the focus goes to its first control.
  bool m_pageChanged = false;
  int m_nextId = kFirstControlId;
  std::map<int, SControl*> m_controls;
  int m_stretch = 1000;
  bool m_fitting = false;
};

class SWin32ControlView : public SControlView {
 public:
  explicit SWin32ControlView(SControl* control) : m_control(control) {}
  ~SWin32ControlView() override {
    SUiBackend::ForgetStaticText(m_control);
    if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
    if (m_images != nullptr) ImageList_Destroy(m_images);
    if (SWin32WindowView* frame = Frame(); frame != nullptr && m_id != 0) frame->Unregister(m_id);
  }

  void Update(unsigned what) override {
    if (m_hwnd == nullptr) {
      Create();
      return;
    }
    if (what & kChangeRect) {
      const RECT before = RectInParent();
      const RECT r = DeviceRect();
      MoveWindow(m_hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      RepaintBehind(before);
      // A new width or height lays the text out anew.
      if (m_control->kind() == SControlKind::kStaticText) what |= kChangeText;
    }
    if (what & kChangeText) SyncText();
    if (what & (kChangeItems | kChangeValue | kChangeRange)) SyncValue(what);
    // New items of a drop-down list may be wider than it.
    if ((what & kChangeItems) && m_control->kind() == SControlKind::kPopup) {
      if (SWin32WindowView* frame = Frame(); frame != nullptr) frame->FitTexts(this);
    }
    if (what & kChangeDefault) SyncDefault();
    if (what & kChangeEnabled) EnableWindow(m_hwnd, m_control->enabled());
    if (what & kChangeVisible) {
      bool shown = m_control->IsShown();
      const bool wasShown = IsWindowVisible(m_hwnd) != FALSE;
      const RECT before = RectInParent();
      ShowWindow(m_hwnd, shown ? SW_SHOWNA : SW_HIDE);
      if (!shown) RepaintBehind(before);
      if (shown) NoteErrorIfShown();
      if (shown && !wasShown) AnnounceText();
    }
    // A disabled or hidden control loses the focus: it goes on to one the
    // keyboard can use.
    if (what & (kChangeEnabled | kChangeVisible)) {
      if (SWin32WindowView* frame = Frame()) frame->FocusLater();
    }
  }

  // The frame's window exists: make the control's.
  void Create();
  // The area the control covers now, in its frame's client coordinates.
  RECT RectInParent() const;
  // Repaints what lies in `area` of the frame (coordinates of its client
  // area) once a control has left it. The frame clips its children and
  // the group boxes under the controls paint only their outline, so
  // nothing else erases the strip a moved or hidden control leaves: the old
  // glyphs would stay there.
  void RepaintBehind(const RECT& area) const;
  HWND hwnd() const { return m_hwnd; }

  // Tree: the user clicked the state image of an item or pressed space.
  void TreeToggle(HTREEITEM item);
  // Tree: every item's state image as the toolkit's node state says.
  void ShowTreeStates() { SyncTreeStates(TreeView_GetRoot(m_hwnd)); }

  // The stretch factor (thousandths) this control's text needs for it to
  // fit, between `least` (the factor now: it fits there, or has no text) and
  // `most`.
  int NeededStretch(int least, int most) const;

 private:
  SWin32WindowView* Frame() const {
    SFrameWindow* window = m_control->window();
    return window != nullptr ? static_cast<SWin32WindowView*>(window->view()) : nullptr;
  }
  // The control's rectangle in device pixels; a drop-down list's window
  // includes its list.
  RECT DeviceRect() const {
    const SRect& r = m_control->rect();
    const int drop = m_control->kind() == SControlKind::kPopup ? 120 : 0;
    SWin32WindowView* frame = Frame();
    if (frame == nullptr) return ScaledRect(r.left, r.top, r.right, r.bottom + drop);
    return ScaledRect(frame->Stretched(r.left), r.top, frame->Stretched(r.right), r.bottom + drop);
  }
  // Whether this control's text fits `width` x `height` device pixels.
  bool TextFits(int width, int height) const;
  void SyncText();
  // An error text counts once it is on screen.
  void NoteErrorIfShown();
  void SyncValue(unsigned what);
  void SyncDefault();
  // Tells screen readers (through the system's accessibility events) that
  // a shown static text says something new: its name changed, and an error
  // text is an alert.
  void AnnounceText() const;
  void FillTree(HTREEITEM parent, const STreeNode* node);
  void SyncTreeStates(HTREEITEM item);

  SControl* m_control;
  HWND m_hwnd = nullptr;
  int m_id = 0;
  HIMAGELIST m_images = nullptr;
  // The whole percent a progress bar last announced (-1: none yet).
  int m_announcedPercent = -1;
};

// --- frame window ---------------------------------------------------------

void SWin32WindowView::Create() {
  HINSTANCE instance = ModuleInstance();
  const SString& className = m_window->windowClass();
  // The class name is ASCII; the window is a Unicode window, so that its
  // title and its controls' texts are UTF-16 whatever the system's code page.
  const std::wstring wideClass = Wide(className);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(instance, wideClass.c_str(), &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = wideClass.c_str();
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (wc.hIcon == nullptr) wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    RegisterClassExW(&wc);
  }
  // The frame's size, like every layout coordinate, is written for 96 DPI;
  // its position is where the system put it.
  const SRect& b = m_window->bounds();
  int width = Scaled(Stretched(b.Width() > 0 ? b.Width() : 500));
  int height = Scaled(b.Height() > 0 ? b.Height() : 290);
  int x = b.left;
  int y = b.top;
  if (x == 0 && y == 0) {
    // Centred on the work area.
    RECT area;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    x = area.left + ((area.right - area.left) - width) / 2;
    y = area.top + ((area.bottom - area.top) - height) / 2;
  }
  // Mirrored in a right-to-left language; the controls inherit it.
  m_hwnd = CreateWindowExW(LayoutExStyle(), wideClass.c_str(), Wide(m_window->title()).c_str(),
                           WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
                           x, y, width, height, nullptr, nullptr, instance, nullptr);
  if (m_hwnd == nullptr) return;
  SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (m_backend->mainWindow() == nullptr) m_backend->SetMainWindow(m_hwnd);
  m_backend->AddDialog(m_hwnd);  // Tab and Return between the controls
  BuildMenus();
  for (const auto& page : m_window->pages()) {
    for (const auto& control : page->controls()) control->Changed(kChangeVisible);
  }
  for (const auto& control : m_window->sharedStrip()->controls()) control->Changed(kChangeVisible);
  FitTexts();
}

int SWin32WindowView::MaxStretch() const {
  RECT area;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return m_stretch;
  const SRect& b = m_window->bounds();
  const int written = Scaled(b.Width() > 0 ? b.Width() : 500);
  if (written <= 0) return m_stretch;
  const long long most = static_cast<long long>(area.right - area.left) * 1000 / written;
  return std::max(m_stretch, static_cast<int>(std::min<long long>(most, 4000)));
}

void SWin32WindowView::FitTexts(SWin32ControlView* creating) {
  if (m_hwnd == nullptr || m_fitting) return;
  const int most = MaxStretch();
  int wanted = m_stretch;
  for (const auto& entry : m_controls) {
    auto* view = static_cast<SWin32ControlView*>(entry.second->view());
    if (view != nullptr && view->hwnd() != nullptr) {
      wanted = std::max(wanted, view->NeededStretch(m_stretch, most));
    }
  }
  if (creating != nullptr && creating->hwnd() != nullptr) {
    wanted = std::max(wanted, creating->NeededStretch(m_stretch, most));
  }
  if (wanted <= m_stretch) return;
  m_fitting = true;
  m_stretch = wanted;
  // The window widens about its centre, kept inside the work area.
  RECT own;
  GetWindowRect(m_hwnd, &own);
  const SRect& b = m_window->bounds();
  const int width = Scaled(Stretched(b.Width() > 0 ? b.Width() : 500));
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  int x = own.left - (width - (own.right - own.left)) / 2;
  x = std::max(static_cast<int>(area.left), std::min(x, static_cast<int>(area.right) - width));
  SetWindowPos(m_hwnd, nullptr, x, own.top, width, own.bottom - own.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  for (const auto& entry : m_controls) entry.second->Changed(kChangeRect);
  if (creating != nullptr && creating->hwnd() != nullptr) creating->Update(kChangeRect);
  // Paint the whole window again: the strip a mirrored window gains on its
  // left is otherwise left unpainted (black) under Wine.
  RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  m_fitting = false;
}

void SWin32WindowView::BuildMenus() {
  if (m_hwnd == nullptr || m_window->menus().empty()) return;
  HMENU bar = CreateMenu();
  for (const SMenu& menu : m_window->menus()) {
    HMENU popup = CreatePopupMenu();
    for (const SMenuItem& item : menu.items) {
      AppendMenuW(popup, MF_STRING, item.command & 0xFFFF, Wide(item.label).c_str());
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Wide(menu.title).c_str());
  }
  HMENU old = GetMenu(m_hwnd);
  SetMenu(m_hwnd, bar);
  if (old != nullptr) DestroyMenu(old);
  m_menu = bar;
}

void SWin32WindowView::Update(unsigned what) {
  if (what & kWindowShown) {
    if (m_window->shown()) {
      if (m_hwnd == nullptr) Create();
      if (m_hwnd == nullptr) return;
      ShowWindow(m_hwnd, m_window->maximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
      UpdateWindow(m_hwnd);
    } else if (m_hwnd != nullptr) {
      ShowWindow(m_hwnd, SW_HIDE);
    }
  }
  if (m_hwnd == nullptr) return;
  if (what & kWindowPage) {
    m_pageChanged = true;
    m_lastFocus = nullptr;
    FocusLater();
  }
  if (what & kWindowTitle) SetWindowTextW(m_hwnd, Wide(m_window->title()).c_str());
  if (what & kWindowMenus) BuildMenus();
  if (what & kWindowBounds) {
    const SRect& b = m_window->bounds();
    if (b.Width() > 0 && b.Height() > 0) {
      SetWindowPos(m_hwnd, nullptr, b.left, b.top, Scaled(Stretched(b.Width())), Scaled(b.Height()),
                   SWP_NOZORDER | SWP_NOACTIVATE | ((b.left == 0 && b.top == 0) ? SWP_NOMOVE : 0));
    }
  }
}

LRESULT CALLBACK SWin32WindowView::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  auto* view = reinterpret_cast<SWin32WindowView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (view == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return view->Handle(message, wParam, lParam);
}

LRESULT SWin32WindowView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      int code = HIWORD(wParam);
      if (lParam == 0) {
        // Menu or accelerator; IDOK is Return with no button focused.
        if (id == IDOK) {
          if (SButton* button = m_window->DefaultButton()) button->Press();
        } else if (id == IDCANCEL) {
          // Escape (the dialog manager's IDCANCEL) presses Exit or Cancel.
          if (SButton* button = m_window->cancelButton()) button->Press();
        } else {
          m_window->PostCommand(static_cast<uint32_t>(id));
        }
        return 0;
      }
      SControl* control = ControlById(id);
      if (control == nullptr) {
        if (id == IDOK && code == BN_CLICKED) {
          if (SButton* button = m_window->DefaultButton()) button->Press();
        }
        return 0;
      }
      if (control->kind() == SControlKind::kButton && code == BN_CLICKED) {
        static_cast<SButton*>(control)->Press();
      } else if (control->kind() == SControlKind::kPopup && code == CBN_SELCHANGE) {
        int index = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0));
        auto* popup = static_cast<SPopup*>(control);
        if (!popup->Choose(index)) SendMessageW(reinterpret_cast<HWND>(lParam), CB_SETCURSEL, popup->selected(), 0);
      }
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      SControl* control = ControlById(static_cast<int>(header->idFrom));
      if (control == nullptr || control->kind() != SControlKind::kTree) break;
      auto* view = static_cast<SWin32ControlView*>(control->view());
      if (header->code == NM_CLICK) {
        TVHITTESTINFO hit = {};
        DWORD pos = GetMessagePos();
        hit.pt.x = static_cast<short>(LOWORD(pos));
        hit.pt.y = static_cast<short>(HIWORD(pos));
        ScreenToClient(header->hwndFrom, &hit.pt);
        HTREEITEM item = TreeView_HitTest(header->hwndFrom, &hit);
        if (item != nullptr && (hit.flags & TVHT_ONITEMSTATEICON)) {
          view->TreeToggle(item);
          return 1;  // toggled: the tree's own check box toggle stays out
        }
      } else if (header->code == TVN_KEYDOWN) {
        auto* key = reinterpret_cast<NMTVKEYDOWN*>(lParam);
        if (key->wVKey == VK_SPACE) {
          view->TreeToggle(TreeView_GetSelection(header->hwndFrom));
          return 1;
        }
      }
      break;
    }
    case DM_GETDEFID: {
      SButton* button = m_window->DefaultButton();
      int id = button != nullptr ? IdOf(button) : 0;
      if (id != 0) return MAKELRESULT(id, DC_HASDEFID);
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        // Given back to this control when the frame is active again.
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(m_hwnd, focus)) m_lastFocus = focus;
      } else {
        m_window->Activated();
      }
      break;
    case WM_SETFOCUS:
      // The frame itself takes no keys but Tab: a control of the page gets
      // the focus, as a dialog box gives it on.
      PlaceFocus();
      return 0;
    case kPlaceFocusMessage:
      m_focusPending = false;
      PlaceFocus();
      return 0;
    case WM_CLOSE:
      m_window->PostCommand(kCommandClose);
      return 0;
    case kSecondInstanceMessage: {
      SString text = TakeAtomText(static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
      m_window->HandOver(text);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

bool SWin32WindowView::Usable(HWND child) const {
  if (child == nullptr || GetParent(child) != m_hwnd) return false;
  if (!(GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP)) return false;
  const SControl* control = ControlById(GetDlgCtrlID(child));
  return control != nullptr && control->IsShown() && control->enabled();
}

void SWin32WindowView::PlaceFocus() {
  if (m_hwnd == nullptr || GetActiveWindow() != m_hwnd) return;
  HWND focus = GetFocus();
  const bool pageChanged = m_pageChanged;
  m_pageChanged = false;
  SControl* focused = Usable(focus) ? ControlById(GetDlgCtrlID(focus)) : nullptr;
  // A new page takes the focus from the shared strip and the page before.
  if (focused != nullptr && !(pageChanged && focused->page() != m_window->currentPage())) return;
  if (Usable(m_lastFocus)) {
    SetFocus(m_lastFocus);
    return;
  }
  // The page's first control, else the first of the shared strip: the Z
  // order holds the page's controls first.
  for (HWND child = GetWindow(m_hwnd, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (Usable(child)) {
      if (child != focus) SetFocus(child);
      return;
    }
  }
  // Nothing to focus: the frame keeps it, so that Escape and the mnemonics
  // still reach it.
  if (focus != m_hwnd) SetFocus(m_hwnd);
}

void SWin32WindowView::FocusLater() {
  if (m_hwnd == nullptr || m_focusPending) return;
  m_focusPending = PostMessageW(m_hwnd, kPlaceFocusMessage, 0, 0) != 0;
}

void SWin32WindowView::KeepGroupBoxesAtBottom() const {
  // The shared strip's controls (Exit, Cancel) come after every page's.
  for (const auto& control : m_window->sharedStrip()->controls()) {
    if (control->view() == nullptr) continue;
    HWND hwnd = static_cast<SWin32ControlView*>(control->view())->hwnd();
    if (hwnd != nullptr) {
      SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  for (const auto& entry : m_controls) {
    SControl* control = entry.second;
    if (control->kind() != SControlKind::kGroupBox || control->view() == nullptr) continue;
    HWND box = static_cast<SWin32ControlView*>(control->view())->hwnd();
    if (box != nullptr) {
      SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
}

// --- controls ---------------------------------------------------------------

namespace {

// A group box fills what of it no control covers with the frame's
// background when it is erased: a button window of that style erases
// nothing, and it lies under the controls it surrounds, so without this the
// strip a moved or hidden control leaves inside it keeps the old pixels.
LRESULT CALLBACK GroupBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              UINT_PTR, DWORD_PTR) {
  if (message == WM_ERASEBKGND) {
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, GroupBoxProc, 0);
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// A tree with check boxes toggles an item's state image by itself on Space
// and on a click on the box, whatever its parent answered to the
// notification (Wine does so after TVN_KEYDOWN). The toolkit has already
// acted on the notification: once the tree has handled the key or the
// click, its images are set back to the toolkit's states.
LRESULT CALLBACK TreeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data) {
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, TreeProc, 0);
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }
  const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      reinterpret_cast<SWin32ControlView*>(data)->ShowTreeStates();
      break;
    default:
      break;
  }
  return result;
}

}  // namespace

RECT SWin32ControlView::RectInParent() const {
  RECT r = {};
  GetWindowRect(m_hwnd, &r);
  MapWindowPoints(nullptr, GetParent(m_hwnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void SWin32ControlView::RepaintBehind(const RECT& area) const {
  RedrawWindow(GetParent(m_hwnd), &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void SWin32ControlView::Create() {
  SWin32WindowView* frame = Frame();
  if (frame == nullptr || frame->hwnd() == nullptr) return;
  const char* className = "STATIC";
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  switch (m_control->kind()) {
    case SControlKind::kStaticText:
      // SyncText shortens a path that does not fit (too long for a line,
      // or too many lines).
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    // Each control the keyboard reaches is a group of its own: the arrow
    // keys act inside it (the pop-up's items, the tree's nodes) and never
    // move the focus on to a text.
    case SControlKind::kButton:
      className = "BUTTON";
      style |= WS_TABSTOP | WS_GROUP |
               (static_cast<SButton*>(m_control)->isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      break;
    case SControlKind::kPopup:
      className = "COMBOBOX";
      style |= WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST;
      break;
    case SControlKind::kTree:
      className = WC_TREEVIEWA;
      // With check boxes the system's accessibility proxy reports each
      // item's state image as its check state (screen readers say
      // "checked"); the images are the three-state ones set below, and the
      // toggling is the toolkit's (NM_CLICK and TVN_KEYDOWN answered).
      style |= WS_TABSTOP | WS_GROUP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
               TVS_SHOWSELALWAYS | TVS_CHECKBOXES;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case SControlKind::kProgressBar:
      className = PROGRESS_CLASSA;
      break;
    case SControlKind::kPicture:
      style |= SS_ICON;
      break;
    case SControlKind::kGroupBox:
      className = "BUTTON";
      style |= BS_GROUPBOX;
      break;
  }
  m_id = frame->Register(m_control);
  const RECT r = DeviceRect();
  m_hwnd = CreateWindowExW(exStyle, Wide(className).c_str(), L"", style, r.left, r.top,
                           r.right - r.left,
                           r.bottom - r.top,
                           frame->hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(m_id)),
                           ModuleInstance(), nullptr);
  if (m_hwnd == nullptr) return;
  SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont()), FALSE);
  if (m_control->kind() == SControlKind::kGroupBox) SetWindowSubclass(m_hwnd, GroupBoxProc, 0, 0);
  if (m_control->kind() == SControlKind::kTree) {
    SetWindowSubclass(m_hwnd, TreeProc, 0, reinterpret_cast<DWORD_PTR>(this));
  }
  // A frame is added before the controls it surrounds, and each new window
  // goes below the earlier ones: the frames are put back at the bottom so
  // that they do not cover (clip) what lies inside them.
  frame->KeepGroupBoxesAtBottom();
  if (m_control->kind() == SControlKind::kTree) {
    m_images = MakeCheckStateImages();
    if (m_images != nullptr) {
      // The two-state list the tree made for its check boxes is its own
      // no longer once replaced.
      HIMAGELIST own = TreeView_SetImageList(m_hwnd, m_images, TVSIL_STATE);
      if (own != nullptr && own != m_images) ImageList_Destroy(own);
    }
  }
  if (m_control->kind() == SControlKind::kPicture) {
    HICON icon = LoadIconW(ModuleInstance(), Wide(m_control->text()).c_str());
    if (icon == nullptr) icon = LoadIcon(nullptr, IDI_WARNING);
    SendMessageW(m_hwnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  } else {
    SyncText();
  }
  SyncValue(kChangeItems | kChangeValue | kChangeRange);
  EnableWindow(m_hwnd, m_control->enabled());
  ShowWindow(m_hwnd, m_control->IsShown() ? SW_SHOWNA : SW_HIDE);
}

void SWin32ControlView::SyncText() {
  if (m_control->kind() == SControlKind::kPicture || m_control->kind() == SControlKind::kPopup ||
      m_control->kind() == SControlKind::kTree || m_control->kind() == SControlKind::kProgressBar) {
    return;
  }
  SString text = WithCrLf(m_control->text());
  if (m_control->kind() == SControlKind::kStaticText) {
    RECT client;
    GetClientRect(m_hwnd, &client);
    HDC dc = GetDC(m_hwnd);
    if (dc != nullptr) {
      HGDIOBJ previous = SelectObject(dc, ControlFont());
      text = FitText(dc, text, client.right, client.bottom);
      SelectObject(dc, previous);
      ReleaseDC(m_hwnd, dc);
    }
  }
  // Paths stay left to right inside a mirrored sentence.
  if (m_control->kind() == SControlKind::kStaticText && RightToLeftLayout()) {
    text = WithPathsLeftToRight(text);
  }
  const bool changed = !(WindowText(m_hwnd) == text);
  if (changed) SetWindowTextW(m_hwnd, Wide(text).c_str());
  NoteErrorIfShown();
  if (SWin32WindowView* frame = Frame(); frame != nullptr) frame->FitTexts(this);
  if (changed && IsWindowVisible(m_hwnd)) AnnounceText();
}

bool SWin32ControlView::TextFits(int width, int height) const {
  const HFONT font = FontOf(m_hwnd);
  switch (m_control->kind()) {
    case SControlKind::kButton:
      return MeasureText(font, m_control->text(), DT_SINGLELINE).cx + ButtonTextMargin() <= width;
    case SControlKind::kGroupBox:
      return MeasureText(font, m_control->text(), DT_SINGLELINE | DT_NOPREFIX).cx +
                 GroupBoxTextMargin() <= width;
    case SControlKind::kPopup:
      for (const SString& item : static_cast<SPopup*>(m_control)->items()) {
        if (MeasureText(font, item, DT_SINGLELINE | DT_NOPREFIX).cx + PopupTextMargin() > width) {
          return false;
        }
      }
      return true;
    case SControlKind::kStaticText: {
      // A path that is too long is shortened (SyncText); the rest must fit.
      HDC dc = GetDC(nullptr);
      if (dc == nullptr) return true;
      HGDIOBJ previous = SelectObject(dc, font);
      const SString shown = FitText(dc, WithCrLf(m_control->text()), width, height);
      SelectObject(dc, previous);
      ReleaseDC(nullptr, dc);
      const SIZE size = MeasureText(font, shown, kStaticTextFormat, width);
      return size.cx <= width && size.cy <= height;
    }
    default:
      return true;
  }
}

int SWin32ControlView::NeededStretch(int least, int most) const {
  const bool hasText = !m_control->text().IsEmpty() || m_control->kind() == SControlKind::kPopup;
  if (!hasText) return least;
  const SRect& r = m_control->rect();
  const int height = Scaled(r.bottom) - Scaled(r.top);
  auto widthAt = [&](int stretch) {
    return Scaled(static_cast<int>((static_cast<long long>(r.right) * stretch + 500) / 1000)) -
           Scaled(static_cast<int>((static_cast<long long>(r.left) * stretch + 500) / 1000));
  };
  if (TextFits(widthAt(least), height)) return least;
  if (!TextFits(widthAt(most), height)) return most;
  // The least factor that fits: the texts fit better the wider they are.
  int low = least;
  int high = most;
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    if (TextFits(widthAt(middle), height)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

void SWin32ControlView::AnnounceText() const {
  if (m_control->kind() != SControlKind::kStaticText) return;
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, m_hwnd, OBJID_WINDOW, CHILDID_SELF);
  if (static_cast<SStaticText*>(m_control)->isError()) {
    NotifyWinEvent(EVENT_SYSTEM_ALERT, m_hwnd, OBJID_CLIENT, CHILDID_SELF);
  }
}

void SWin32ControlView::NoteErrorIfShown() {
  if (m_control->kind() == SControlKind::kStaticText) {
    SUiBackend::NoteStaticText(m_control, static_cast<SStaticText*>(m_control)->isError(),
                               m_control->IsShown());
  }
}

void SWin32ControlView::SyncDefault() {
  if (m_control->kind() != SControlKind::kButton) return;
  bool isDefault = static_cast<SButton*>(m_control)->isDefault();
  SendMessageW(m_hwnd, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void SWin32ControlView::SyncValue(unsigned what) {
  switch (m_control->kind()) {
    case SControlKind::kPopup: {
      auto* popup = static_cast<SPopup*>(m_control);
      if (what & kChangeItems) {
        SendMessageW(m_hwnd, CB_RESETCONTENT, 0, 0);
        for (const SString& item : popup->items()) {
          const std::wstring wide = Wide(item);
          SendMessageW(m_hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        }
      }
      SendMessageW(m_hwnd, CB_SETCURSEL, popup->selected(), 0);
      break;
    }
    case SControlKind::kTree: {
      auto* tree = static_cast<STreeControl*>(m_control);
      if (what & kChangeItems) {
        TreeView_DeleteAllItems(m_hwnd);
        FillTree(TVI_ROOT, tree->root());
      }
      SyncTreeStates(TreeView_GetRoot(m_hwnd));
      break;
    }
    case SControlKind::kProgressBar: {
      auto* bar = static_cast<SProgressBar*>(m_control);
      // The native bar counts in 32 bits: it is driven in hundredths of a
      // percent.
      SendMessageW(m_hwnd, PBM_SETRANGE32, 0, 10000);
      uint64_t range = bar->range();
      uint64_t value = bar->value();
      while (range > UINT64_MAX / 10000) {
        range >>= 14;
        value >>= 14;
      }
      WPARAM position = range == 0 ? 0 : static_cast<WPARAM>(value * 10000 / range);
      SendMessageW(m_hwnd, PBM_SETPOS, position, 0);
      // Each whole percent is a step a screen reader may tell (the value
      // it reads is the control's position).
      const int percent = static_cast<int>(position / 100);
      if (percent != m_announcedPercent) {
        m_announcedPercent = percent;
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, m_hwnd, OBJID_CLIENT, CHILDID_SELF);
      }
      break;
    }
    default:
      break;
  }
}

void SWin32ControlView::FillTree(HTREEITEM parent, const STreeNode* node) {
  auto* tree = static_cast<STreeControl*>(m_control);
  for (const auto& child : node->children()) {
    std::wstring name = Wide(child->name());
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    insert.item.pszText = name.data();
    insert.item.lParam = reinterpret_cast<LPARAM>(child.get());
    insert.item.stateMask = TVIS_STATEIMAGEMASK | TVIS_EXPANDED;
    insert.item.state = INDEXTOSTATEIMAGEMASK(StateImageIndex(tree->State(child.get()))) | TVIS_EXPANDED;
    HTREEITEM item = reinterpret_cast<HTREEITEM>(
        SendMessageW(m_hwnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (item != nullptr) FillTree(item, child.get());
  }
}

void SWin32ControlView::SyncTreeStates(HTREEITEM item) {
  auto* tree = static_cast<STreeControl*>(m_control);
  for (; item != nullptr; item = TreeView_GetNextSibling(m_hwnd, item)) {
    TVITEMW data = {};
    data.mask = TVIF_PARAM | TVIF_HANDLE;
    data.hItem = item;
    if (!SendMessageW(m_hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data))) continue;
    auto* node = reinterpret_cast<const STreeNode*>(data.lParam);
    TreeView_SetItemState(m_hwnd, item, INDEXTOSTATEIMAGEMASK(StateImageIndex(tree->State(node))),
                          TVIS_STATEIMAGEMASK);
    SyncTreeStates(TreeView_GetChild(m_hwnd, item));
  }
}

void SWin32ControlView::TreeToggle(HTREEITEM item) {
  if (item == nullptr) return;
  TVITEMW data = {};
  data.mask = TVIF_PARAM | TVIF_HANDLE;
  data.hItem = item;
  if (!SendMessageW(m_hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data))) return;
  static_cast<STreeControl*>(m_control)->Click(reinterpret_cast<STreeNode*>(data.lParam));
}

}  // namespace

std::unique_ptr<SControlView> SWin32Backend::CreateControlView(SControl& control) {
  auto view = std::make_unique<SWin32ControlView>(&control);
  // The control is already linked into its page; a frame that exists gets
  // the native control at once.
  view->Create();
  return view;
}

std::unique_ptr<SWindowView> SWin32Backend::CreateWindowView(SFrameWindow& window) {
  return std::make_unique<SWin32WindowView>(this, &window);
}

void SWin32Backend::WindowDestroyed(SFrameWindow& window) {
  auto* view = static_cast<SWin32WindowView*>(window.view());
  if (view != nullptr && view->hwnd() != nullptr) {
    RemoveDialog(view->hwnd());
    if (view->hwnd() == m_mainWindow) m_mainWindow = nullptr;
  }
}

void SWin32Backend::RemoveDialog(HWND dialog) {
  m_dialogs.erase(std::remove(m_dialogs.begin(), m_dialogs.end(), dialog), m_dialogs.end());
}
