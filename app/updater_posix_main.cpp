// The Linux installer's entry point: one document on the command line (a
// ".desc" product description, a ".pkl" pack list, an uninstall index or a
// hand-off list). Answers 0 when no error text was shown, 1 otherwise.
#include "app/updater_app.h"
#include "app/updater_entry.h"
#include "framework/application.h"
#include "framework/file_spec.h"

int main(int argc, char** argv) {
  SString commandLine;
  if (argc > 1) {
    commandLine = DocumentCommandLine(argv[1], file_system::SystemCalls().currentDirectory());
  }
  return ApplicationMain(nullptr, commandLine, &CreateUpdaterApp);
}
