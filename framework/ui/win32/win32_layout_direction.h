// The reading direction of the installer's windows. In a language written
// from right to left (Arabic, Hebrew) every window the installer makes is
// mirrored: its children, the component tree and the progress bars run from
// the right. Paths stay left to right inside the mirrored texts.
#ifndef ORVA_FRAMEWORK_UI_WIN32_WIN32_LAYOUT_DIRECTION_H_
#define ORVA_FRAMEWORK_UI_WIN32_WIN32_LAYOUT_DIRECTION_H_

#include <windows.h>

#include "framework/sstring.h"

// Whether the language the texts are loaded in is written right to left.
bool RightToLeftLayout();

// The extended style of a top-level window of the installer: WS_EX_LAYOUTRTL
// in a right-to-left language (its child windows inherit it), else 0.
DWORD LayoutExStyle();

// The flags a message box needs to read right to left (MB_RTLREADING |
// MB_RIGHT), or 0.
UINT MessageBoxLayoutFlags();

// `text` with each path in it embedded left to right (U+202A ... U+202C),
// so that a path keeps its order inside a right-to-left sentence: a
// trailing "\" stays at its end and folder names in Arabic or Hebrew keep
// their places between the separators. The paths are the quoted texts that
// hold a "\" or "/"; without such a quote, a text that is one path as a
// whole, else each word holding a separator. A text without a path is
// returned as it is.
SString WithPathsLeftToRight(const SString& text);

#endif  // ORVA_FRAMEWORK_UI_WIN32_WIN32_LAYOUT_DIRECTION_H_
