// The demo product's program on Windows: a small window (class OrvaDemoApp)
// that shows what it found about its start (see report.h) and the command
// line it was started with, until the user closes it. A window rather than a
// console program, so that "Start It Now!" opens no empty console.
//
// The lines are also appended to the file DEMO_APP_REPORT names, for the
// tests that drive the installer and read what the program found.
#include <windows.h>

#include <string>
#include <vector>

#include "demo/app/report.h"

namespace {

constexpr char kWindowClass[] = "OrvaDemoApp";
constexpr char kTitle[] = "Orva Demo App";
constexpr int kCloseId = 1;

HFONT g_font = nullptr;

int Scaled(int value, int dpi) { return MulDiv(value, dpi, 96); }

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kCloseId || LOWORD(wparam) == IDCANCEL) DestroyWindow(window);
      return 0;
    case WM_CTLCOLORSTATIC:
      // The text sits on the window's own background.
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

std::string WindowText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  text += "\r\nStarted with: ";
  text += GetCommandLineA();
  return text;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const std::vector<std::string> lines = demo_app::ReportLines();
  bool written = true;
  demo_app::AppendToReportFile(lines, &written);

  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    g_font = CreateFontIndirectA(&metrics.lfMessageFont);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);

  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = DemoWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassA(&window_class) == 0) return 1;

  RECT frame = {0, 0, Scaled(480, dpi), Scaled(170, dpi)};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowA(kWindowClass, kTitle, style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr,
                              nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  HWND text = CreateWindowA("STATIC", WindowText(lines).c_str(),
                            WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL,
                            Scaled(12, dpi), Scaled(12, dpi), Scaled(456, dpi), Scaled(110, dpi),
                            window, nullptr, instance, nullptr);
  HWND close = CreateWindowA("BUTTON", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                             Scaled(388, dpi), Scaled(132, dpi), Scaled(80, dpi), Scaled(26, dpi),
                             window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseId)),
                             instance, nullptr);
  if (g_font != nullptr) {
    for (HWND control : {text, close}) {
      if (control != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), TRUE);
    }
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  if (close != nullptr) SetFocus(close);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageA(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (g_font != nullptr) DeleteObject(g_font);
  return written ? 0 : 1;
}
