#include <windows.h>

#include "tools/rename/own_console.h"

namespace rename_tool {

void ReleaseOwnConsole() {
  DWORD processes[2];
  // One process attached: the console was created for this one.
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

}  // namespace rename_tool
