#include "tools/rename/own_console.h"

namespace rename_tool {

// A terminal program on POSIX opens no window of its own.
void ReleaseOwnConsole() {}

}  // namespace rename_tool
