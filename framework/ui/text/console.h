// Terminal facts for the text backend (console_posix.cpp).
#ifndef ORVA_FRAMEWORK_UI_TEXT_CONSOLE_H_
#define ORVA_FRAMEWORK_UI_TEXT_CONSOLE_H_

#include "framework/sstring.h"

bool ConsoleOutputIsTerminal();
// Echo of typed input on stdin's terminal (no terminal: nothing).
void ConsoleSetInputEcho(bool on);

// Whether `path` can name a folder: an existing one, or a missing one (nested
// too) below an existing folder, each missing name acceptable
// (framework/ui/folder_chooser.h). Nothing is created: the chooser's caller
// makes what it keeps. A relative path is taken from the current folder. On
// success `path` holds the absolute folder path ending with "/".
bool ConsoleCheckFolder(SString& path);

#endif  // ORVA_FRAMEWORK_UI_TEXT_CONSOLE_H_
