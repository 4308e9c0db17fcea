#include "install/item_cache.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

bool MakePrivateCacheFolder(const SString& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // lstat: a link standing at the name is refused, never followed.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    return false;
  }
  // This user's own folder made with wider rights (an older run, a copy):
  // nobody else may enter it.
  return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}
