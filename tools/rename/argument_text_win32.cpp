#include "tools/rename/argument_text.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include "framework/wide_text_win32.h"

namespace rename_tool {

SString ArgumentText(int argc, char** argv, int index) {
  if (index < 0 || index >= argc) return SString();
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return SString(argv[index]);
  // The two splits agree on the count unless the line is odd; then the C
  // runtime's own argument is the one to trust.
  const SString text = count == argc ? Utf8Text(wide[index]) : SString(argv[index]);
  LocalFree(wide);
  return text;
}

}  // namespace rename_tool
