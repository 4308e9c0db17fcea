// The demo product's program. It says that it ran and whether the installer
// started it, which is what the launch file tells: the installer writes
// "tollan_DEMO.lch" into the temporary folder just before it starts the
// product, with mode byte 1 after an update run and 0 for "Start It Now!".
// The file is removed once read, so a later start by hand is not taken for
// one by the installer.
//
// The lines are appended to the file DEMO_APP_REPORT names, else they go to
// standard output. Never to both: a program the installer starts shares the
// installer's terminal on Linux, so a caller that shows the report would
// otherwise see every line twice.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/app/launch_file.h"
#include "demo/app/temp_folder.h"

namespace {

// The demo product's code, as its product description names it.
constexpr char kProductCode[] = "DEMO";

std::vector<std::string> ReportLines() {
  std::vector<std::string> lines = {"Demo App ran"};
  const std::string folder = demo_app::TemporaryFolder();
  if (folder.empty()) return lines;
  const std::string path = folder + demo_app::LaunchFileName(kProductCode);
  demo_app::LaunchNote note;
  switch (demo_app::ReadLaunchFile(path, &note)) {
    case demo_app::LaunchFileState::kMissing:
      break;
    case demo_app::LaunchFileState::kMalformed:
      lines.push_back("Launch file " + path + " is not a launch file");
      break;
    case demo_app::LaunchFileState::kRead:
      lines.push_back("Found launch file " + path + ", mode byte " + std::to_string(note.mode) +
                      (note.mode == 1 ? " (started after an update)" : " (started by the user)"));
      std::remove(path.c_str());
      break;
  }
  return lines;
}

}  // namespace

int main() {
  const std::vector<std::string> lines = ReportLines();
  const char* report = std::getenv("DEMO_APP_REPORT");
  if (report == nullptr || report[0] == '\0') {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::FILE* file = std::fopen(report, "a");
  if (file == nullptr) return 1;
  for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
  return std::fclose(file) == 0 ? 0 : 1;
}
