/*
 * Turns the parsed command line into the process's run state. It resolves and quotes the document
 * path, reports a bad command line on standard error, and adopts the carried options, language and
 * quiet backend. It then runs the application and reports an already-running exit.
 */
#include "app/run/updater_entry.h"

#include <cstdio>

#include "app/state/exit_codes.h"
#include "app/run/updater_app.h"
#include "framework/ui/application.h"
#include "framework/crash_seam.h"
#include "framework/file_spec.h"
#include "framework/language.h"
#include "framework/platform.h"
#include "framework/string_table.h"
#include "framework/ui/headless_backend.h"
#include "string_ids.h"

SString DocumentCommandLine(const SString& argument, const SString& currentFolder) {
  if (argument.IsEmpty()) return SString();
  SString path = argument;
  // A relative path is joined to currentFolder, with a separator added only when the folder lacks
  // a trailing one. For example, "demo.pkl" in "/" gives "/demo.pkl" and in "/home/u" gives
  // "/home/u/demo.pkl". With no folder, the relative path is quoted as it came.
  if (!IsAbsolutePathText(path.c_str(), path.GetLength()) && !currentFolder.IsEmpty()) {
    SString folder = currentFolder;
    if (!IsPathSeparator(folder[folder.GetLength() - 1])) folder += kPathSeparator;
    path = folder + path;
  }
  return "\"" + path + "\"";
}

int ReportBadCommandLine(const SString& error) {
  std::fprintf(stderr, "%s\n%s\n", error.c_str(), RunUsageText(kWindowsBuild).c_str());
  std::fflush(stderr);
  return ExitCodeFor(SRunOutcome::kBadCommandLine);
}

SString AdoptRunOptions(SRunOptions options) {
  // Carried options are merged before SetCurrentRunOptions, so the application factory, which
  // reads the current options, sees them.
  if (!options.document.IsEmpty()) ReadCarriedRunOptions(SFileSpec(options.document), &options);
  SetCurrentRunOptions(options);
  // The language --language names (or a hand-off list carries) holds over
  // the user's, chosen before the command line was read.
  if (!options.language.IsEmpty()) SetStringLanguage(LanguageForTag(options.language.c_str()));
  if (options.mode == SRunMode::kQuiet) {
    // Lives as long as the process, as the platform's own backend does.
    static SHeadlessBackend* quiet = SHeadlessBackend::CreateForStandardError().release();
    SUiBackend::SetCurrent(quiet);
  }
  return DocumentCommandLine(options.document, SString());
}

int RunUpdater(void* instance, const SString& commandLine) {
  ArmCrashSeamFromEnvironment();
  const int status = ApplicationMain(instance, commandLine, &CreateUpdaterApp);
  if (status == ExitCodeFor(SRunOutcome::kAlreadyRunning)) {
    std::fprintf(stderr, "%s\n", SString(kStrAlreadyRunning).c_str());
    std::fflush(stderr);
  }
  return status;
}
