// The launch file the installer writes just before it starts the product
// ("tollan_" + product code + ".lch" in the temporary folder): seven bytes,
// the time it was written (seconds since 1904, local time, big-endian), a
// mode byte (1: started at the end of an update run; 0: any other start) and
// two zero bytes.
#ifndef ORVA_DEMO_APP_LAUNCH_FILE_H_
#define ORVA_DEMO_APP_LAUNCH_FILE_H_

#include <cstdint>
#include <string>

namespace demo_app {

enum class LaunchFileState {
  kMissing,    // no file of that name: the program was not started by the installer
  kMalformed,  // a file that does not have the launch file's layout
  kRead,
};

struct LaunchNote {
  uint32_t written = 0;  // seconds since 1904-01-01 00:00:00, local time
  uint8_t mode = 0;
};

// The launch file's name for the product `code`.
std::string LaunchFileName(const std::string& code);

// Reads the launch file at `path` into `note` (left alone unless kRead).
LaunchFileState ReadLaunchFile(const std::string& path, LaunchNote* note);

}  // namespace demo_app

#endif  // ORVA_DEMO_APP_LAUNCH_FILE_H_
