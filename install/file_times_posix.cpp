#include "install/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

// POSIX keeps no creation time: only the modification time is set.
bool SetFileTimesWithMilliseconds(const SString& path, SDateTime /*creation*/,
                                  SDateTime modification, int milliseconds) {
  int64_t seconds = 0;
  if (!DateTimeToUnixTime(modification, &seconds)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(milliseconds) * 1000000L;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int ModificationMilliseconds(const SString& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mtim.tv_nsec / 1000000L);
}
