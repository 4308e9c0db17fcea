/*
 * Reads the milliseconds of a file's modification time from stat on POSIX systems.
 */
#include "install/file_times.h"

#include <sys/stat.h>

int ModificationMilliseconds(const SString& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mtim.tv_nsec / 1000000L);
}
