// The Win32 backend: the event loop with its message pump, and message boxes.
#include "framework/ui/win32/win32_backend.h"

#include <windows.h>
#include <commctrl.h>

#include "framework/event_queue.h"
#include "framework/ui/control.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/win32/win32_layout_direction.h"
#include "framework/wide_text_win32.h"

namespace {

// Wakes the main thread's MsgWaitForMultipleObjects when an event is posted
// from another thread.
DWORD g_mainThreadId = 0;

void WakeMainThread() {
  if (g_mainThreadId != 0) PostThreadMessageW(g_mainThreadId, WM_NULL, 0, 0);
}

}  // namespace

SWin32Backend::SWin32Backend() {
  // Tree views and progress bars live in the common controls library.
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  // Ctrl+W closes the main window (command 60008, which posts the quit
  // command), as the File menu's Exit does.
  ACCEL close = {FVIRTKEY | FCONTROL, 'W', static_cast<WORD>(kCommandClose)};
  m_accelerators = CreateAcceleratorTableW(&close, 1);
  g_mainThreadId = GetCurrentThreadId();
  SEventQueue::Get().SetWakeHook(WakeMainThread);
}

SWin32Backend::~SWin32Backend() {
  if (m_accelerators != nullptr) DestroyAcceleratorTable(m_accelerators);
}

HWND SWin32Backend::OwnerWindow() const {
  HWND active = GetActiveWindow();
  if (active != nullptr) return active;
  return m_mainWindow;
}

bool SWin32Backend::PumpMessages() {
  MSG message;
  bool any = false;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    // The frame ends its loop through its running flag, never through
    // WM_QUIT; one that arrives anyway is dropped.
    if (message.message == WM_QUIT) continue;
    if (message.message == WM_MOUSEMOVE || message.message == WM_NCMOUSEMOVE) {
      POINT point = message.pt;
      if (point.x == m_lastMouse.x && point.y == m_lastMouse.y) break;
      m_lastMouse = point;
    }
    bool nonClientDown = message.message == WM_NCLBUTTONDOWN;
    if (nonClientDown) BeginMoveTimer();
    bool accelerated = m_mainWindow != nullptr && m_accelerators != nullptr &&
                       TranslateAcceleratorW(m_mainWindow, m_accelerators, &message);
    if (!accelerated && !DispatchToDialog(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (nonClientDown) EndMoveTimer();
  }
  return any;
}

bool SWin32Backend::DispatchToDialog(MSG& message) {
  for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
    if (IsWindow(*it) && IsDialogMessageW(*it, &message)) return true;
  }
  return false;
}

namespace {

UINT_PTR g_moveTimer = 0;
int g_moveNesting = 0;

void CALLBACK MoveTimerProc(HWND, UINT, UINT_PTR, DWORD) { SEventQueue::Get().Drain(); }

}  // namespace

SWin32Backend::SSystemModalScope::SSystemModalScope() {
  // A message box or the shell's folder browser runs a loop of its own; it
  // dispatches this timer, which keeps posted events (a worker's main-thread
  // tasks) flowing while the box is up.
  m_timer = SetTimer(nullptr, 0, 50, MoveTimerProc);
}

SWin32Backend::SSystemModalScope::~SSystemModalScope() {
  if (m_timer != 0) KillTimer(nullptr, m_timer);
}

void SWin32Backend::BeginMoveTimer() {
  // While Windows runs its own modal loop for a drag or a resize, this timer
  // keeps posted events flowing.
  if (g_moveTimer == 0) g_moveTimer = SetTimer(nullptr, 0, 0, MoveTimerProc);
  ++g_moveNesting;
}

void SWin32Backend::EndMoveTimer() {
  if (g_moveNesting > 0 && --g_moveNesting == 0 && g_moveTimer != 0) {
    KillTimer(nullptr, g_moveTimer);
    g_moveTimer = 0;
  }
}

void SWin32Backend::RunLoop(const std::function<bool()>& done, int pollMs) {
  SEventQueue& queue = SEventQueue::Get();
  m_lastMouse.x = -1;
  m_lastMouse.y = -1;
  for (;;) {
    PumpMessages();
    if (done()) return;
    queue.Drain();
    if (done()) return;
    if (queue.Count() > 0) continue;
    DWORD timeout = pollMs < 0 ? INFINITE : static_cast<DWORD>(pollMs);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
  }
}

void SWin32Backend::RunOnce() {
  PumpMessages();
  SEventQueue::Get().Drain();
}

void SWin32Backend::RepaintNow() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_ERASEBKGND, WM_ERASEBKGND, PM_REMOVE | PM_NOYIELD) ||
         PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_NOYIELD)) {
    DispatchMessageW(&message);
  }
}

int SWin32Backend::RunAlert(const SString& message, uint32_t flags) {
  UINT style = 0;
  switch (flags & 0xF) {
    case kAlertOkCancel:
      style = MB_OKCANCEL;
      if (flags & kAlertDefault2) style |= MB_DEFBUTTON2;
      break;
    case kAlertYesNo:
      style = MB_YESNO;
      if (flags & kAlertDefaultNo) style |= MB_DEFBUTTON2;
      break;
    case kAlertYesNoCancel:
      style = MB_YESNOCANCEL;
      if (flags & kAlertDefault2) {
        style |= MB_DEFBUTTON3;
      } else if (flags & kAlertDefaultNo) {
        style |= MB_DEFBUTTON2;
      }
      break;
    case kAlertRetryCancel:
      style = MB_RETRYCANCEL;
      if (flags & kAlertDefault2) style |= MB_DEFBUTTON2;
      break;
    default:
      style = MB_OK;
      break;
  }
  switch (flags & kAlertIconMask) {
    case kAlertStop:
      style |= MB_ICONSTOP;
      break;
    case kAlertInformation:
      style |= MB_ICONINFORMATION;
      break;
    case kAlertWarning:
      style |= MB_ICONWARNING;
      break;
    case kAlertQuestion:
      style |= MB_ICONQUESTION;
      break;
    default:
      break;
  }
  // Windows writes a line break as CR LF; the texts use a lone CR.
  SString text;
  for (int i = 0; i < message.GetLength(); ++i) {
    if (message[i] == '\r' && (i + 1 >= message.GetLength() || message[i + 1] != '\n')) {
      text += "\r\n";
    } else {
      text += message[i];
    }
  }
  // Read right to left in Arabic and Hebrew, the paths in it left to right.
  style |= MessageBoxLayoutFlags();
  if (RightToLeftLayout()) text = WithPathsLeftToRight(text);
  SSystemModalScope keepEventsFlowing;
  int answer = MessageBoxW(OwnerWindow(), Wide(text).c_str(),
                           Wide(SUiBackend::ApplicationName()).c_str(), style);
  switch (answer) {
    case IDOK:
      return kAnswerOk;
    case IDCANCEL:
      return kAnswerCancel;
    case IDYES:
      return kAnswerYes;
    case IDNO:
      return kAnswerNo;
    case IDRETRY:
      return kAnswerRetry;
    default:
      return kAnswerNone;
  }
}

std::unique_ptr<SUiBackend> CreatePlatformUiBackend() { return std::make_unique<SWin32Backend>(); }
