// The helper's command-line argument as the program's text (UTF-8).
//
// The installer hands the helper paths in its own folders, which hold the
// user's name on Windows: in another script than the system's ANSI code
// page, the argument C gives main() would carry question marks.
#ifndef ORVA_TOOLS_RENAME_ARGUMENT_TEXT_H_
#define ORVA_TOOLS_RENAME_ARGUMENT_TEXT_H_

#include "framework/sstring.h"

namespace rename_tool {

// Argument `index` of main's `argc`/`argv`: Windows reads it again from the
// UTF-16 command line (as the C runtime splits it) and gives it as UTF-8;
// POSIX gives argv[index], which is UTF-8 already.
SString ArgumentText(int argc, char** argv, int index);

}  // namespace rename_tool

#endif  // ORVA_TOOLS_RENAME_ARGUMENT_TEXT_H_
