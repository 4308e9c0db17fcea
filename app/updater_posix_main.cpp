// The Linux installer's entry point: options and one document on the command
// line (app/state/options.h; the document is a ".desc" product description, a
// ".pkl" pack list, an uninstall index or a hand-off list). The exit status
// is the run's outcome (app/state/exit_codes.h).
#include <vector>

#include "app/state/options.h"
#include "app/run/updater_app.h"
#include "app/run/updater_entry.h"
#include "framework/ui/application.h"
#include "framework/file_spec.h"
#include "framework/language.h"
#include "framework/platform.h"
#include "framework/string_table.h"
#include "framework/ui/text/text_backend.h"

int main(int argc, char** argv) {
  // The user's language, so that a bad command line is told in it too;
  // --language may choose another below.
  SetStringLanguage(UserLanguage());
  std::vector<SString> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(SString(argv[i]));
  SRunOptions options;
  const SResult parsed = ParseRunArguments(arguments, kWindowsBuild, &options);
  if (!parsed.ok()) return ReportBadCommandLine(parsed.error());
  MakeRunPathsAbsolute(file_system::SystemCalls().currentDirectory(), &options);
  const SString commandLine = AdoptRunOptions(options);
  if (CurrentRunOptions().mode == SRunMode::kPassive) {
    // Progress is printed; nothing is read, nothing is asked.
    static STextBackend* passive = STextBackend::CreateForConsole().release();
    passive->SetNoInput();
    SUiBackend::SetCurrent(passive);
  }
  return RunUpdater(nullptr, commandLine);
}
