// Creation dates on Windows: the file system keeps them.
#include "tools/pkatool/creation_date.h"

namespace pkatool {

SDateTime DiskCreationDate(const SFileSpec& spec) { return spec.GetCreationDate(); }

}  // namespace pkatool
