// StartProgram: starts another program or opens a document, the way the
// Windows shell's "open" verb does, and returns without waiting for it.
//
// The installer starts the installed product, a new copy of itself after a
// self-update, and the rename helper this way. The started program is not
// tied to the starter: it keeps running after the starter has quit.
//
// Windows: ShellExecuteA with the "open" verb and a normal window; a result
// above 32 is success. The argument is quoted for the started program's
// command-line parser, so it arrives as one argument.
// POSIX: an executable file is started directly in a session of its own,
// with `argument` as its one argument (never through a shell, so blanks,
// quotes and ";" mean nothing), standard input from /dev/null and standard
// output and error shared with the starter. Any other file is handed to
// "xdg-open" (the desktop's "open"), its path as one argument.
#ifndef ORVA_FRAMEWORK_PROGRAM_STARTER_H_
#define ORVA_FRAMEWORK_PROGRAM_STARTER_H_

#include "framework/sstring.h"

// Starts `program` (a full path) with `argument` (empty: none). True when the
// system accepted the start: the program was found and began running (or
// was handed to the desktop's opener); what it does then is not awaited.
bool StartProgram(const SString& program, const SString& argument);

// `argument` quoted for a Windows command line, so that the C runtime's
// parser (and CommandLineToArgvW) reads it back as exactly one argument:
// wrapped in double quotes, with each double quote and the backslashes
// before it (or before the closing quote) escaped. Empty text gives "".
SString QuoteCommandLineArgument(const SString& argument);

#endif  // ORVA_FRAMEWORK_PROGRAM_STARTER_H_
