// The password prompt and the transfer window as modal popup windows. Each
// runs the backend's loop until it is answered, so posted events (a worker's
// main-thread tasks) keep flowing while it is up; the owner is disabled
// meanwhile, as for a dialog box.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>

#include "framework/ui/password_dialog.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/win32/win32_backend.h"
#include "framework/ui/win32/win32_layout_direction.h"
#include "framework/ui/win32/win32_util.h"
#include "framework/wide_text_win32.h"
#include "string_ids.h"

namespace {

constexpr int kIdUser = 100;
constexpr int kIdPassword = 101;

// What a modal popup's window procedure reports back.
struct SModalState {
  bool done = false;
  bool confirmed = false;
  STransferDialog* transfer = nullptr;
  HWND cancelButton = nullptr;
};

LRESULT CALLBACK ModalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<SModalState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state != nullptr) {
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
          state->confirmed = true;
          state->done = true;
          return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
          if (state->transfer != nullptr) {
            // The transfer ends by itself once aborted; the window closes
            // with it.
            if (state->cancelButton != nullptr) EnableWindow(state->cancelButton, FALSE);
            state->transfer->Cancel();
          } else {
            state->done = true;
          }
          return 0;
        }
        break;
      case WM_CLOSE:
        if (state->transfer != nullptr) {
          SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
        } else {
          state->done = true;
        }
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* ModalClass() {
  static const wchar_t* kName = L"Orva-SModalWindow";
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ModalProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kName;
    registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  return kName;
}

// `width` and `height` are 96-DPI layout units, or device pixels when
// `scale` is false.
HWND MakeModalWindow(HWND owner, const SString& title, int width, int height, SModalState* state,
                     bool scale = true) {
  HWND hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME | LayoutExStyle(), ModalClass(), Wide(title).c_str(),
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                              scale ? Scaled(width) : width, scale ? Scaled(height) : height, owner,
                              nullptr, ModuleInstance(), nullptr);
  if (hwnd == nullptr) return nullptr;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  CentreOver(hwnd, owner);
  return hwnd;
}

// Disables the owner while a modal window is up, and gives it back the focus
// afterwards.
class SModalScope {
 public:
  SModalScope(SWin32Backend* backend, HWND owner, HWND window)
      : m_backend(backend), m_owner(owner), m_window(window) {
    if (m_owner != nullptr) m_ownerWasEnabled = !EnableWindow(m_owner, FALSE);
    m_backend->AddDialog(m_window);
  }
  ~SModalScope() {
    m_backend->RemoveDialog(m_window);
    if (m_owner != nullptr && m_ownerWasEnabled) EnableWindow(m_owner, TRUE);
    if (m_owner != nullptr && IsWindowVisible(m_window)) SetActiveWindow(m_owner);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }

 private:
  SWin32Backend* m_backend;
  HWND m_owner;
  HWND m_window;
  bool m_ownerWasEnabled = false;
};

}  // namespace

bool SWin32Backend::RunPasswordDialog(SPasswordDialog& dialog) {
  SModalState state;
  HWND owner = OwnerWindow();
  // The layout is written for 96 DPI and English; the labels' column, the
  // buttons and the window grow to the texts as measured in the control
  // font, so that a longer language is not cut off.
  const SString prompt = SString::Substitute(SString(kStrPasswordPrompt), dialog.host());
  const SString userLabel(kStrPasswordUser);
  const SString passwordLabel(kStrPasswordPassword);
  const SString cancelLabel(kStrCancel);
  const SString okLabel(kStrOk);
  const HFONT font = ControlFont();
  auto widthOf = [font](const SString& text) {
    return static_cast<int>(MeasureText(font, text, DT_SINGLELINE).cx);
  };
  const int labelWidth = std::max({Scaled(70), widthOf(userLabel), widthOf(passwordLabel)});
  const int buttonWidth = std::max({Scaled(80), widthOf(cancelLabel) + ButtonTextMargin(),
                                    widthOf(okLabel) + ButtonTextMargin()});
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // The window's edges and caption beside its client area.
  RECT frame = {0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
  const int edges = frame.right - frame.left;
  const int mostClient = static_cast<int>(area.right - area.left) - edges;
  int clientWidth = Scaled(SPasswordDialog::kWidth) - edges;
  clientWidth = std::max({clientWidth, Scaled(24) + labelWidth + Scaled(12) + Scaled(150) + Scaled(24),
                          2 * buttonWidth + Scaled(36)});
  clientWidth = std::min(clientWidth, mostClient);
  // The prompt wraps; the window grows downwards for its lines.
  const int promptWidth = clientWidth - Scaled(24);
  const int promptHeight =
      std::max(Scaled(60), static_cast<int>(MeasureText(font, prompt, kStaticTextFormat, promptWidth).cy));
  const int grow = promptHeight - Scaled(60);
  const int width = clientWidth + edges;
  // The buttons keep below the fields at any DPI: the caption and edges do
  // not grow with the layout, so the height is counted from the client area.
  const int captionAndEdges = frame.bottom - frame.top;
  const int clientHeight = std::max(Scaled(SPasswordDialog::kHeight) - captionAndEdges,
                                    grow + Scaled(130) + Scaled(16) + Scaled(20) + Scaled(12));
  const int height = clientHeight + captionAndEdges;
  HWND hwnd = MakeModalWindow(owner, SString(kStrPasswordTitle), width, height, &state, false);
  if (hwnd == nullptr) return false;
  RECT c;
  GetClientRect(hwnd, &c);
  const int fieldLeft = c.left + Scaled(24) + labelWidth + Scaled(12);
  const int top = c.top + grow;
  MakeChild(hwnd, "STATIC", prompt.c_str(), SS_LEFT | SS_NOPREFIX, -1, c.left + Scaled(12),
            c.top + Scaled(12), c.right - Scaled(12), c.top + Scaled(12) + promptHeight);
  MakeChild(hwnd, "STATIC", userLabel.c_str(), SS_LEFT, -1, c.left + Scaled(24), top + Scaled(84),
            c.left + Scaled(24) + labelWidth, top + Scaled(104));
  HWND user = MakeChild(hwnd, "EDIT", dialog.user().c_str(), WS_TABSTOP | ES_AUTOHSCROLL, kIdUser,
                        fieldLeft, top + Scaled(84), c.right - Scaled(24), top + Scaled(104),
                        WS_EX_CLIENTEDGE);
  MakeChild(hwnd, "STATIC", passwordLabel.c_str(), SS_LEFT, -1, c.left + Scaled(24),
            top + Scaled(110), c.left + Scaled(24) + labelWidth, top + Scaled(130));
  HWND password =
      MakeChild(hwnd, "EDIT", dialog.password().c_str(), WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD,
                kIdPassword, fieldLeft, top + Scaled(110), c.right - Scaled(24), top + Scaled(130),
                WS_EX_CLIENTEDGE);
  MakeChild(hwnd, "BUTTON", cancelLabel.c_str(), WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
            c.right - Scaled(24) - 2 * buttonWidth, c.bottom - Scaled(32),
            c.right - Scaled(24) - buttonWidth, c.bottom - Scaled(12));
  MakeChild(hwnd, "BUTTON", okLabel.c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
            c.right - Scaled(12) - buttonWidth, c.bottom - Scaled(32), c.right - Scaled(12),
            c.bottom - Scaled(12));

  SModalScope scope(this, owner, hwnd);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(user);
  RunLoop([&] { return state.done; });
  if (!state.confirmed) return false;
  SString typedUser = WindowText(user, 1023);
  SString typedPassword = WindowText(password, 1023);
  // The password stays only in the request: the field is emptied before the
  // window goes.
  SetWindowTextW(password, L"");
  dialog.SetFields(typedUser, typedPassword);
  return true;
}

void SWin32Backend::RunTransferDialog(STransferDialog& dialog) {
  SModalState state;
  state.transfer = &dialog;
  HWND owner = OwnerWindow();
  // The window is titled as the window it waits over (the product's name
  // once a list is open), so the title does not change to the installer's
  // own name and back while an exchange runs.
  SString title = owner != nullptr ? WindowText(owner, 1023) : SString();
  if (title.IsEmpty()) title = SUiBackend::ApplicationName();
  HWND hwnd = MakeModalWindow(owner, title, STransferDialog::kWidth, STransferDialog::kHeight,
                              &state);
  if (hwnd == nullptr) {
    RunLoop([&] { return !dialog.IsRunning(); }, 50);
    return;
  }
  RECT c;
  GetClientRect(hwnd, &c);
  int h = (c.bottom - c.top - Scaled(20)) / 2;
  int y = c.top + Scaled(10) + h + (h - Scaled(20)) / 2;
  MakeChild(hwnd, "STATIC", dialog.message().c_str(), SS_LEFT | SS_NOPREFIX, -1,
            c.left + Scaled(10), c.top + Scaled(10), c.right - Scaled(10), c.top + Scaled(10) + h);
  MakeChild(hwnd, PROGRESS_CLASSA, "", 0, -1, c.left + Scaled(30), y, c.right - Scaled(120),
            y + Scaled(20));
  state.cancelButton =
      MakeChild(hwnd, "BUTTON", SString(kStrCancel).c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON,
                IDCANCEL, c.right - Scaled(110), y, c.right - Scaled(30), y + Scaled(20));

  // The owner is disabled only once the window shows: a transfer that ends
  // within the delay leaves no trace.
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<SModalScope> scope;
  RunLoop(
      [&] {
        if (!dialog.IsRunning()) return true;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (!dialog.shown() && dialog.IsDue(static_cast<uint64_t>(elapsed.count()))) {
          dialog.MarkShown();
          scope = std::make_unique<SModalScope>(this, owner, hwnd);
          ShowWindow(hwnd, SW_SHOW);
          // Painted at once: a transfer that ends right after the window
          // appears must not leave an empty frame on screen for a moment.
          UpdateWindow(hwnd);
          SetFocus(state.cancelButton);
        }
        return false;
      },
      50);
  if (!scope) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}
