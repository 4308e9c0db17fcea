/*
 * Helpers for the Win32 backend: the module handle, CR-to-CRLF text, atom text, scaling from 96
 * DPI, a shared control font, a check-state image list, child windows, text measuring, margins,
 * centring, and shortening a path so a static text fits. LayoutDpi and ControlFont each compute
 * their value on the first call, keep it in a function static and return it afterwards. Scaled,
 * MakeCheckStateImages, MakeChild and MeasureText build on these two. FitText measures with
 * whatever font the caller has selected into the device context.
 */
#include "framework/ui/win32/win32_util.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "framework/string_table.h"
#include "framework/wide_text_win32.h"

// When GetResourceModule gives null, the executable's own handle is used.
HINSTANCE ModuleInstance() {
  void* module = GetResourceModule();
  return module != nullptr ? static_cast<HINSTANCE>(module) : GetModuleHandleW(nullptr);
}

SString WithCrLf(const SString& text) {
  SString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    // Only a CR not already followed by LF is widened, so "a\rb\r\nc" becomes "a\r\nb\r\nc"; a
    // lone LF is copied unchanged.
    if (text[i] == '\r' && (i + 1 >= text.GetLength() || text[i + 1] != '\n')) {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

SString TakeAtomText(unsigned length, unsigned atom) {
  if (length > 32766) length = 32766;
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  const UINT got =
      GlobalGetAtomNameW(static_cast<ATOM>(atom), buffer.data(), static_cast<int>(length) + 1);
  // The atom is deleted whether or not its name was read; got is 0 on failure, which gives an
  // empty text.
  GlobalDeleteAtom(static_cast<ATOM>(atom));
  return Utf8Text(buffer.c_str(), static_cast<int>(got));
}

int StateImageIndex(uint16_t state) {
  // Any state other than 0 or 1 maps to the mixed image 3; index 0 of the list means no image.
  if (state == 0) return 1;
  if (state == 1) return 2;
  return 3;
}

int ScaleForDpi(int value, int dpi) {
  // A non-positive dpi counts as 96, which returns value unchanged.
  if (dpi <= 0) dpi = 96;
  const long long product = static_cast<long long>(value) * dpi;
  const long long half = 48;
  // Example: 5 at 144 DPI gives 720, and (720+48)/96 = 8, so 7.5 rounds to 8; -5 gives -8. The
  // 64-bit product cannot overflow.
  return static_cast<int>(product >= 0 ? (product + half) / 96 : -((-product + half) / 96));
}

int LayoutDpi() {
  static int dpi = 0;
  // A DC that cannot be read leaves 96, so dpi is nonzero after the first call and is never read
  // again.
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    const int read = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    dpi = read > 0 ? read : 96;
  }
  return dpi;
}

int Scaled(int value) { return ScaleForDpi(value, LayoutDpi()); }

RECT ScaledRect(int left, int top, int right, int bottom) {
  return RECT{Scaled(left), Scaled(top), Scaled(right), Scaled(bottom)};
}

HFONT ControlFont() {
  // Made once and never deleted, so every control shares the same handle.
  static HFONT font = nullptr;
  if (font == nullptr) {
    // The structure as Windows XP knows it: later systems accept it too.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      font = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (font == nullptr) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  return font;
}

HIMAGELIST MakeCheckStateImages() {
  // At 144 DPI this is 24 pixels.
  const int size = Scaled(16);
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 4, 0);
  if (list == nullptr) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Image 0 is unused (state image index 0 means "no image").
  const UINT looks[4] = {DFCS_BUTTONCHECK | DFCS_FLAT, DFCS_BUTTONCHECK | DFCS_FLAT,
                         DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_FLAT,
                         DFCS_BUTTON3STATE | DFCS_CHECKED | DFCS_FLAT};
  // The images are added in order, so a state image index equals its position in the list.
  for (UINT look : looks) {
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, size, size};
    // White is also the mask colour in ImageList_AddMasked, so the white around the box is drawn
    // transparent.
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const int inset = Scaled(1);
    RECT box = {inset, inset, size - inset, size - inset};
    DrawFrameControl(dc, &box, DFC_BUTTON, look);
    // The bitmap is taken out of the memory DC before the list copies it and before it is deleted.
    SelectObject(dc, old);
    ImageList_AddMasked(list, bitmap, RGB(255, 255, 255));
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return list;
}

SString WindowText(HWND window, int limit) {
  // A negative limit gives an empty text; the buffer holds limit characters plus the terminator.
  if (limit < 0) limit = 0;
  std::wstring buffer(static_cast<size_t>(limit) + 1, L'\0');
  const int got = GetWindowTextW(window, buffer.data(), limit + 1);
  return Utf8Text(buffer.c_str(), got < 0 ? 0 : got);
}

HWND MakeChild(HWND parent, const char* className, const char* text, DWORD style, int id,
               int left, int top, int right, int bottom, DWORD exStyle) {
  // Edges become width and height; the id travels in the HMENU argument, as child ids do.
  HWND child = CreateWindowExW(exStyle, Wide(className).c_str(), Wide(text).c_str(),
                               WS_CHILD | WS_VISIBLE | style, left, top,
                               right - left, bottom - top, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ModuleInstance(),
                               nullptr);
  if (child != nullptr) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont()), FALSE);
  }
  return child;
}

SIZE MeasureText(HFONT font, const SString& text, UINT format, int width) {
  SIZE size = {0, 0};
  HDC dc = GetDC(nullptr);
  // Without a screen DC, {0, 0} is returned.
  if (dc == nullptr) return size;
  HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : ControlFont());
  const std::wstring wide = Wide(text);
  // The width matters only with DT_WORDBREAK; otherwise DT_CALCRECT sets the right edge to the
  // widest line.
  RECT r = {0, 0, (format & DT_WORDBREAK) != 0 ? width : 0, 0};
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, format | DT_CALCRECT);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  size.cx = r.right - r.left;
  size.cy = r.bottom - r.top;
  return size;
}

HFONT FontOf(HWND control) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return font != nullptr ? font : ControlFont();
}

// A push button draws its label inside a 2-pixel edge and a focus outline
// 3 pixels further in; a few pixels more keep the label off the outline.
int ButtonTextMargin() { return Scaled(16); }
// A group box's caption starts 8 pixels in and has a gap on both sides of it.
int GroupBoxTextMargin() { return Scaled(20); }
// A drop-down list's text sits left of the arrow button, inside the edges.
int PopupTextMargin() { return GetSystemMetrics(SM_CXVSCROLL) + Scaled(10); }

void CentreOver(HWND window, HWND owner) {
  RECT area;
  // The work area is used when there is no owner or its rectangle cannot be read.
  if (owner == nullptr || !GetWindowRect(owner, &area)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT own;
  GetWindowRect(window, &own);
  int width = own.right - own.left;
  int height = own.bottom - own.top;
  // Example: area 0..1000 and a window 400 wide give x = 300.
  int x = area.left + ((area.right - area.left) - width) / 2;
  int y = area.top + ((area.bottom - area.top) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool TextFits(HDC dc, const std::string& text, int width, int height) {
  RECT r = {0, 0, width, 0};
  const std::wstring wide = Wide(text);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, DT_CALCRECT | kStaticTextFormat);
  // A word that cannot break can push r.right past width, so the width is checked as well as the
  // height.
  return r.bottom <= height && r.right <= width;
}

}  // namespace

SString FitText(HDC dc, const SString& text, int width, int height) {
  const std::string whole(text.c_str(), static_cast<size_t>(text.GetLength()));
  if (width <= 0 || height <= 0 || TextFits(dc, whole, width, height)) return text;
  // The longest path: a quoted text that holds a separator (the sentences
  // quote the paths they name, which may hold spaces), else a word that does.
  size_t pathStart = 0;
  size_t pathLength = 0;
  auto consider = [&](size_t at, size_t length) {
    const std::string_view span(whole.data() + at, length);
    // Only a longer span replaces the kept one, so of equal lengths the first wins.
    if (span.find_first_of("\\/") != std::string_view::npos && length > pathLength) {
      pathStart = at;
      pathLength = length;
    }
  };
  for (size_t open = whole.find('"'); open != std::string::npos;) {
    const size_t close = whole.find('"', open + 1);
    // An unpaired quote ends the scan.
    if (close == std::string::npos) break;
    consider(open + 1, close - open - 1);
    open = whole.find('"', close + 1);
  }
  if (pathLength == 0) {
    for (size_t at = 0; at < whole.size();) {
      const size_t end = whole.find_first_of(" \r\n\t", at);
      const size_t stop = end == std::string::npos ? whole.size() : end;
      consider(at, stop - at);
      // This steps past the one separator; runs of separators yield empty words, which have no
      // slash.
      at = stop + 1;
    }
  }
  constexpr char kEllipsis[] = "...";
  const size_t kept = 4;  // at least this much of each end stays
  // sizeof counts the terminator (4), so paths of 12 bytes or fewer are left whole.
  if (pathLength <= 2 * kept + sizeof(kEllipsis)) return text;
  const std::string before = whole.substr(0, pathStart);
  const std::string path = whole.substr(pathStart, pathLength);
  const std::string after = whole.substr(pathStart + pathLength);
  // Removes one more character at a time from the middle, the end of the
  // path (the folder's own name) kept rather than its start.
  std::string fitted;
  // Example: a 20-byte path first loses 4 bytes, leaving head 8 and tail 8. If no attempt fits,
  // fitted keeps the shortest one.
  for (size_t removed = sizeof(kEllipsis); pathLength - removed >= 2 * kept; ++removed) {
    const size_t left = pathLength - removed;
    // For an odd count the tail gets the extra byte: 15 left gives head 7 and tail 8.
    size_t head = std::max(kept, left / 2);
    size_t tailStart = pathLength - (left - head);
    // Cut between characters, never inside one (the text is UTF-8).
    while (head > 0 && IsUtf8Continuation(path[head])) --head;
    while (tailStart < pathLength && IsUtf8Continuation(path[tailStart])) ++tailStart;
    fitted = before + path.substr(0, head) + kEllipsis + path.substr(tailStart) + after;
    if (TextFits(dc, fitted, width, height)) break;
  }
  return SString(fitted.c_str());
}
