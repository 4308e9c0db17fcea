// SRunOptions: the installer's command line, parsed in one place for both
// builds.
//
//   --quiet              no window, no page, no question, no message box
//   --passive            the window (Windows) or printed progress (Linux),
//                        but no question: decided as --quiet decides
//   --location DIR       the install location (instead of the proposed one)
//   --components LIST    exactly these filesets, by code, comma-separated
//   --log FILE           appends a log of the run to FILE
//   --no-start           the run does not start the product at its end
//   --all-users          installs for every user of the machine
//   --per-user           installs for the user running it (see
//                        framework/install_scope.h; without either, the
//                        process's rights decide)
//   --proxy URL|none     the HTTP proxy for every transfer, or none, instead
//                        of the environment's or the system's (checked as
//                        net/proxy_settings.h reads it)
//   --language TAG       the language of the installer's texts (a tag such
//                        as de, pt-BR or zh-Hans; one without a table of
//                        its own means English) instead of the user's
//                        (framework/language.h)
//   LIST                 one document: a ".desc", ".pkl", "_.pkl" or
//                        hand-off list
//
// "--name=value" works as "--name value". The Windows build also takes each
// option with "/" ("/quiet", "/log FILE") and names in any letter case, as
// Windows users type them. An unknown option, a missing or empty value, or a
// second document is a bad command line.
//
// A copy restarted after a self-update is started on a hand-off list alone;
// the options that shape its run travel in that list as a first element
// (RunOptionsElement) and are read back only from a trusted hand-off file
// (ReadCarriedRunOptions), never from a list a server sent.
#ifndef ORVA_APP_STATE_OPTIONS_H_
#define ORVA_APP_STATE_OPTIONS_H_

#include <vector>

#include "framework/file_spec.h"
#include "framework/install_scope.h"
#include "framework/result.h"
#include "framework/sstring.h"

enum class SRunMode {
  kInteractive,  // pages and questions
  kPassive,      // progress shown, nothing asked
  kQuiet,        // nothing shown, nothing asked
};

struct SRunOptions {
  SString document;  // as typed (may be relative); empty: none
  SRunMode mode = SRunMode::kInteractive;
  SString location;                 // empty: the proposed location
  std::vector<SString> components;  // empty: the Easy choice
  SString logFile;                  // empty: no log
  bool noStart = false;
  bool scopeGiven = false;  // --all-users or --per-user
  SInstallScope scope = SInstallScope::kAllUsers;
  // The copy started to continue as administrator (only from a hand-off
  // list): it never offers that again.
  bool elevated = false;
  // That copy's document as the user chose from it: its SHA-256 in hex.
  SString documentSha256;
  // --proxy as given ("none" or a proxy URL); empty: not given.
  SString proxy;
  // --language as given; empty: the user's language.
  SString language;

  // Nobody answers questions: quiet or passive.
  bool Unattended() const { return mode != SRunMode::kInteractive; }
};

// Parses `arguments` (what follows the program name, one argument each).
// `windowsForms`: "/name" options and names in any case are taken too.
// Failed with a one-line text on a bad command line.
SResult ParseRunArguments(const std::vector<SString>& arguments, bool windowsForms,
                          SRunOptions* options);

// Parses a Windows command line (the text after the program name) in the
// Windows forms. Arguments split as the C runtime splits them; the document
// is the text that is left once the options are taken out, read as the
// document opener reads it (DocumentPathFromText), so that an unquoted path
// with blanks - the uninstall entry's command - still names one document.
// Options may stand before or after it, not inside it.
SResult ParseRunCommandLine(const SString& commandLine, SRunOptions* options);

// The one-line usage text ("--" forms, or "/" forms for Windows).
SString RunUsageText(bool windowsForms);

// Relative paths in `options` (document, location, log) made absolute from
// `currentFolder`.
void MakeRunPathsAbsolute(const SString& currentFolder, SRunOptions* options);

// The element a hand-off list starts with to carry the options that shape a
// restarted run: its mode, --no-start, --language, --log and --proxy ("none"
// or a proxy URL without credentials: a password never goes into the file;
// the list itself names the product and filesets, and the new copy finds the
// location the pass recorded) and the install scope when one was given. The copy that
// continues as administrator also gets the location and the components
// chosen, the document to open, and the mark `elevated`. Empty for an interactive run without any
// of them. Ends with CR LF.
SString RunOptionsElement(const SRunOptions& options);
// Reads that element from `list` into `options` when `list` is one of the
// installer's own hand-off lists (IsTrustedHandOffFile) and its first
// element is one. True when options were read. A list whose element names
// another document (the copy started as administrator) is deleted once
// read: the run opens that document instead.
bool ReadCarriedRunOptions(const SFileSpec& list, SRunOptions* options);
// The same, from hand-off list text already trusted by the caller.
bool ReadRunOptionsElement(const char* text, SRunOptions* options);

// The options this process was started with, set once by the entry point.
// Process-wide because its readers come before or outside any run: the
// entry point (the toolkit for the mode), the application factory, which the framework calls without arguments (it
// gives them to the run state, whose copy is the one the run reads), and
// the recovery of interrupted runs, which asks whether this process is the
// copy started as administrator (a fact of the process, not of a run).
const SRunOptions& CurrentRunOptions();
void SetCurrentRunOptions(const SRunOptions& options);

#endif  // ORVA_APP_STATE_OPTIONS_H_
