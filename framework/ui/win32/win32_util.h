// Small helpers shared by the Win32 backend's files.
#ifndef ORVA_FRAMEWORK_UI_WIN32_WIN32_UTIL_H_
#define ORVA_FRAMEWORK_UI_WIN32_WIN32_UTIL_H_

#include <windows.h>
#include <commctrl.h>

#include "framework/sstring.h"

// The module whose resources and window classes are used.
HINSTANCE ModuleInstance();

// The framework writes a line break as a lone CR; Windows controls want CR LF.
SString WithCrLf(const SString& text);

// Reads and deletes a global atom's text of `length` characters.
SString TakeAtomText(unsigned length, unsigned atom);

// ---- Layout at the system's DPI ----
// Every layout coordinate is written for 96 DPI and passes through one
// scaling step to the screen's (system) DPI, so that a layout keeps its
// proportions on a high-DPI screen; 96 DPI leaves it as written.
// `value` scaled from 96 DPI to `dpi`, rounded to the nearest pixel (halves
// away from zero), so that edges a layout puts together stay together.
int ScaleForDpi(int value, int dpi);
// The screen's DPI, read once (96 when it cannot be read).
int LayoutDpi();
// ScaleForDpi(value, LayoutDpi()).
int Scaled(int value);
// A control's rectangle at the screen's DPI; each edge is scaled on its own.
RECT ScaledRect(int left, int top, int right, int bottom);

// The font of every control: the system's message font (its size already
// follows the DPI), made once and kept; the stock dialog font when it cannot
// be read.
HFONT ControlFont();

// A state image list for a tree: index 1 unchecked, 2 checked, 3 mixed;
// 16 pixels square at 96 DPI, scaled.
HIMAGELIST MakeCheckStateImages();
// The state image for a node state (0 unchecked, 1 checked, 0xFFFF mixed).
int StateImageIndex(uint16_t state);

// The text of a window, at most `limit` characters.
SString WindowText(HWND window, int limit = 32766);

// Makes a child control with the control font. The coordinates are
// device pixels (the caller scales its layout).
HWND MakeChild(HWND parent, const char* className, const char* text, DWORD style, int id,
               int left, int top, int right, int bottom, DWORD exStyle = 0);

// ---- Static texts laid out to fit ----
// How a static text breaks its lines: at spaces only. A word wider than the
// control (a long path) would run past its edge: FitText shortens it.
constexpr UINT kStaticTextFormat = DT_WORDBREAK | DT_NOPREFIX;
// `text` as it fits in `width` x `height` pixels drawn in the font selected
// into `dc`: unchanged when it fits, else with its longest path (a quoted
// text, else a word, that holds a backslash or a slash) shortened in the
// middle with "...", as little as makes it fit; unchanged without a path.
SString FitText(HDC dc, const SString& text, int width, int height);

// ---- Sizes measured from the text ----
// The size `text` takes drawn in `font` with the DrawText `format`, broken
// into lines no wider than `width` when the format breaks words (its width is
// the widest line's). A single line without DT_NOPREFIX leaves out the "&"
// of a mnemonic, as a button draws its label.
SIZE MeasureText(HFONT font, const SString& text, UINT format, int width = 0);
// The font a control draws with (WM_GETFONT), else the control font.
HFONT FontOf(HWND control);
// Extra room a button, a group box's caption and a drop-down list take
// beside their text, at the screen's DPI: the edges, the focus outline, the
// caption's inset and the list's arrow.
int ButtonTextMargin();
int GroupBoxTextMargin();
int PopupTextMargin();

// Centres `window` over `owner` (or the screen when there is none).
void CentreOver(HWND window, HWND owner);

#endif  // ORVA_FRAMEWORK_UI_WIN32_WIN32_UTIL_H_
