// The temporary folder on Linux: the one the installer uses too.
#include <cstdlib>

#include "demo/app/temp_folder.h"

namespace demo_app {

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  // Only an absolute $TMPDIR counts, as for the installer.
  std::string folder = (tmpdir != nullptr && tmpdir[0] == '/') ? tmpdir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace demo_app
