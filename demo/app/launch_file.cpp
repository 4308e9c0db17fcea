#include "demo/app/launch_file.h"

#include <cstdio>

namespace demo_app {
namespace {

constexpr int kLaunchFileSize = 7;

}  // namespace

std::string LaunchFileName(const std::string& code) { return "tollan_" + code + ".lch"; }

LaunchFileState ReadLaunchFile(const std::string& path, LaunchNote* note) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return LaunchFileState::kMissing;
  // One byte more than the layout holds, to tell a longer file from a valid one.
  unsigned char bytes[kLaunchFileSize + 1];
  const size_t got = std::fread(bytes, 1, sizeof(bytes), file);
  std::fclose(file);
  if (got != kLaunchFileSize || bytes[5] != 0 || bytes[6] != 0) return LaunchFileState::kMalformed;
  note->written = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                  (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
  note->mode = bytes[4];
  return LaunchFileState::kRead;
}

}  // namespace demo_app
