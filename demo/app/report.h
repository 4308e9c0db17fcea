// What the demo program reports about its start: that it ran and whether the
// installer started it, which is what the launch file tells.
#ifndef ORVA_DEMO_APP_REPORT_H_
#define ORVA_DEMO_APP_REPORT_H_

#include <string>
#include <vector>

namespace demo_app {

// "Demo App ran", then a line about the launch file the installer leaves in
// the temporary folder just before it starts the product ("tollan_DEMO.lch",
// mode byte 1 after an update run and 0 for "Start It Now!"), when there is
// one. The file is removed once read, so a later start by hand is not taken
// for one by the installer.
std::vector<std::string> ReportLines();

// Appends the lines to the file DEMO_APP_REPORT names and returns true, or
// returns false when that variable names no file (the caller shows them
// instead). `ok` is false when the file could not be written.
bool AppendToReportFile(const std::vector<std::string>& lines, bool* ok);

}  // namespace demo_app

#endif  // ORVA_DEMO_APP_REPORT_H_
