// The folder where the installer leaves its launch file before it starts the
// demo program.
#ifndef ORVA_DEMO_APP_TEMP_FOLDER_H_
#define ORVA_DEMO_APP_TEMP_FOLDER_H_

#include <string>

namespace demo_app {

// The system's temporary folder, ending in its separator, found as the
// installer finds it: an absolute $TMPDIR, else /tmp, on Linux; GetTempPathA,
// else the Windows folder, on Windows. Empty when the system names none.
std::string TemporaryFolder();

}  // namespace demo_app

#endif  // ORVA_DEMO_APP_TEMP_FOLDER_H_
