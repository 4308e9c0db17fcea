// The run log: one line per event of a run (what was chosen, fetched,
// placed, replaced, kept, removed, every error and the result), appended to
// the file the user named on the command line. Administrators read it after
// unattended runs; interactive runs may keep one too.
//
// Lines are UTF-8 text: a timestamp with milliseconds, then the text. The
// log never makes a run fail: a write that does not work is dropped, and a
// log that cannot be opened is reported once on standard error. Any thread
// may write (transfers log from their workers); lines never interleave.
// Nothing here knows about passwords: callers log URLs through
// SUrl::TextWithoutCredentials and never log a prompt's answers.
#ifndef ORVA_FRAMEWORK_RUN_LOG_H_
#define ORVA_FRAMEWORK_RUN_LOG_H_

#include <string>

#include "framework/sstring.h"

// Opens (appending) the log file at `path`. False, after one line on
// standard error, when it cannot be opened; the run goes on without a log.
bool OpenRunLog(const SString& path);
// Closes the log (the program's end does it too).
void CloseRunLog();
bool RunLogIsOpen();

// Appends one line (a line break in `text` is written as a blank).
void RunLog(const SString& text);
// Appends "error: TEXT", marked "first error: TEXT" the first time in the
// run, so the cause of a failure stands out from its consequences.
void RunLogError(const SString& text);

// The text in UTF-8: 8-bit text of the system's code page (Windows) or
// already UTF-8 (POSIX).
std::string RunLogUtf8(const SString& text);

#endif  // ORVA_FRAMEWORK_RUN_LOG_H_
