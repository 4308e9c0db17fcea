#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include "framework/program_starter.h"
#include "framework/wide_text_win32.h"

bool StartProgram(const SString& program, const SString& argument) {
  if (program.IsEmpty()) return false;
  // The parameters are one command-line text: quoted, a path with blanks
  // stays one argument for the started program.
  const SString parameters = argument.IsEmpty() ? SString() : QuoteCommandLineArgument(argument);
  HINSTANCE result =
      ShellExecuteW(nullptr, L"open", Wide(program).c_str(),
                    parameters.IsEmpty() ? nullptr : Wide(parameters).c_str(), nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}
