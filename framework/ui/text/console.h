// Terminal facts for the text backend (console_posix.cpp).
#ifndef ORVA_FRAMEWORK_UI_TEXT_CONSOLE_H_
#define ORVA_FRAMEWORK_UI_TEXT_CONSOLE_H_

#include "framework/sstring.h"

bool ConsoleOutputIsTerminal();
bool ConsoleInputIsTerminal();
// Echo of typed input on stdin's terminal (no terminal: nothing).
void ConsoleSetInputEcho(bool on);

// Makes sure `path` names a folder: an existing one, or a new one whose parent
// exists and whose name is acceptable (framework/folder_chooser.h). A
// relative path is taken from the current folder. On success `path` holds the
// absolute folder path ending with "/".
bool ConsoleEnsureFolder(SString& path);

#endif  // ORVA_FRAMEWORK_UI_TEXT_CONSOLE_H_
