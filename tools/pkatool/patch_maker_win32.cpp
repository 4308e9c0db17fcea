// Releases are made on Linux, where xdelta3 is a Debian package; the
// Windows pkatool makes no patches and says so.
#include "tools/pkatool/patch_maker.h"

#include "string_ids.h"

SResult RunXdelta(const std::vector<std::string>&, const SString&, const SString&, std::string*) {
  return SResult::Failure(SString(kStrPatchNotOnWindows));
}
