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

// A state image list for a tree: index 1 unchecked, 2 checked, 3 mixed.
HIMAGELIST MakeCheckStateImages();
// The state image for a node state (0 unchecked, 1 checked, 0xFFFF mixed).
int StateImageIndex(uint16_t state);

// The text of a window, at most `limit` characters.
SString WindowText(HWND window, int limit = 32766);

// Makes a child control with the dialog font.
HWND MakeChild(HWND parent, const char* className, const char* text, DWORD style, int id,
               int left, int top, int right, int bottom, DWORD exStyle = 0);

// Centres `window` over `owner` (or the screen when there is none).
void CentreOver(HWND window, HWND owner);

#endif  // ORVA_FRAMEWORK_UI_WIN32_WIN32_UTIL_H_
