// The Windows installer's entry point: the command line as Windows gives it,
// options and one document (app/state/options.h), the document quoted or bare.
// The exit code is the run's outcome in Windows Installer's numbers
// (app/state/exit_codes.h).
#include "app/state/options.h"
#include "app/run/updater_app.h"
#include "app/run/updater_entry.h"
#include "framework/ui/application.h"
#include "framework/file_spec.h"
#include "framework/language.h"
#include "framework/string_table.h"
#include "framework/wide_text_win32.h"

// WinMain, declared without the system headers: the C runtime of a GUI
// program calls it.
struct HINSTANCE__;
// The command line is read again in UTF-16 (CommandLineAfterProgram): the
// ANSI one WinMain gets would turn a document path in another script into
// question marks.
extern "C" int __stdcall WinMain(HINSTANCE__* instance, HINSTANCE__*, char*, int) {
  // The usage text and the options' messages come from the resources.
  SetResourceModule(instance);
  // The user's language, so that a bad command line is told in it too;
  // /language may choose another below.
  SetStringLanguage(UserLanguage());
  SRunOptions options;
  const SResult parsed = ParseRunCommandLine(CommandLineAfterProgram(), &options);
  if (!parsed.ok()) return ReportBadCommandLine(parsed.error());
  MakeRunPathsAbsolute(file_system::SystemCalls().currentDirectory(), &options);
  return RunUpdater(instance, AdoptRunOptions(options));
}
