// The rename helper's console window.
//
// The helper is a console program, so that a person who runs it from a
// terminal sees its one-line failure message. Started by the installer
// (a GUI program) on Windows it gets a console window of its own, which it
// gives up at once.
#ifndef ORVA_TOOLS_RENAME_OWN_CONSOLE_H_
#define ORVA_TOOLS_RENAME_OWN_CONSOLE_H_

namespace rename_tool {

// Windows: frees the console when this process is the only one attached to
// it (it was made for the helper alone); a terminal it shares stays. POSIX:
// nothing to do.
void ReleaseOwnConsole();

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_OWN_CONSOLE_H_
