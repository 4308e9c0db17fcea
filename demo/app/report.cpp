/*
 * Builds the demo program's report lines from the launch file the installer leaves in the
 * temporary folder, and appends them to the file DEMO_APP_REPORT names. ReportLines runs first.
 * Its result then goes to AppendToReportFile, whose return value tells the caller whether it still
 * has to show the lines itself.
 */
#include "demo/app/report.h"

#include <cstdio>
#include <cstdlib>

#include "demo/app/launch_file.h"
#include "demo/app/temp_folder.h"

namespace demo_app {
namespace {

// The demo product's code, as its product description names it.
constexpr char kProductCode[] = "DEMO";

}  // namespace

std::vector<std::string> ReportLines() {
  std::vector<std::string> lines = {"Demo App ran"};
  const std::string folder = TemporaryFolder();
  // With no temporary folder there is no path at which to look for a launch file, so only "Demo
  // App ran" is reported.
  if (folder.empty()) return lines;
  const std::string path = folder + LaunchFileName(kProductCode);
  LaunchNote note;
  switch (ReadLaunchFile(path, &note)) {
    case LaunchFileState::kMissing:
      break;
    case LaunchFileState::kMalformed:
      lines.push_back("Launch file " + path + " is not a launch file");
      break;
    case LaunchFileState::kRead:
      lines.push_back("Found launch file " + path + ", mode byte " + std::to_string(note.mode) +
                      (note.mode == 1 ? " (started after an update)" : " (started by the user)"));
      // Only a file that was read is removed; a malformed file stays where it is.
      std::remove(path.c_str());
      break;
  }
  return lines;
}

bool AppendToReportFile(const std::vector<std::string>& lines, bool* ok) {
  const char* report = std::getenv("DEMO_APP_REPORT");
  // Here `ok` is left untouched, and the false result tells the caller to print the lines.
  if (report == nullptr || report[0] == '\0') return false;
  std::FILE* file = std::fopen(report, "a");
  if (file == nullptr) {
    *ok = false;
    // True despite the failure, so the caller does not also print the lines; `ok` carries the
    // failure.
    return true;
  }
  for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
  *ok = std::fclose(file) == 0;
  return true;
}

}  // namespace demo_app
