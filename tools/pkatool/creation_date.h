// The creation date of a file or folder on disk, for packing.
#ifndef ORVA_TOOLS_PKATOOL_CREATION_DATE_H_
#define ORVA_TOOLS_PKATOOL_CREATION_DATE_H_

#include "framework/date_time.h"
#include "framework/file_spec.h"

namespace pkatool {

// The item's creation (birth) time as a local SDateTime; 0 when the system
// or the file system does not keep one.
SDateTime DiskCreationDate(const SFileSpec& spec);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_CREATION_DATE_H_
