// The demo product's program on Linux: it prints what it found about its
// start (see report.h).
//
// The lines are appended to the file DEMO_APP_REPORT names, else they go to
// standard output. Never to both: a program the installer starts shares the
// installer's terminal on Linux, so a caller that shows the report would
// otherwise see every line twice.
#include <cstdio>
#include <string>
#include <vector>

#include "demo/app/report.h"

int main() {
  const std::vector<std::string> lines = demo_app::ReportLines();
  bool written = true;
  if (demo_app::AppendToReportFile(lines, &written)) return written ? 0 : 1;
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
