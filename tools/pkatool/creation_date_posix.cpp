// Creation dates on Linux: the birth time that statx reports where the file
// system keeps one.
#include <fcntl.h>
#include <sys/stat.h>

#include "tools/pkatool/creation_date.h"

namespace pkatool {

SDateTime DiskCreationDate(const SFileSpec& spec) {
#if defined(STATX_BTIME)
  struct statx info;
  if (statx(AT_FDCWD, spec.GetPath().c_str(), 0, STATX_BTIME, &info) == 0 &&
      (info.stx_mask & STATX_BTIME) != 0) {
    SDateTime date = 0;
    if (UnixTimeToDateTime(static_cast<int64_t>(info.stx_btime.tv_sec), &date)) return date;
  }
#endif
  (void)spec;
  return 0;
}

}  // namespace pkatool
