// The part keys of reproducible archives: derived from what the part holds
// instead of drawn at random, so the same inputs give the same bytes.
#ifndef ORVA_TOOLS_PKATOOL_PART_KEYS_H_
#define ORVA_TOOLS_PKATOOL_PART_KEYS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "install/signature.h"

namespace pkatool {

// The keys of one file's parts: SHA-256 over `seed` (the fileset's identity
// and the file's place, see PackFolderIntoArchive), the hex SHA-256 of the
// file's bytes and a running count, so every part, and every retry of a
// part in another method, gets its own key. Each call gives the next key.
std::function<uint32_t()> DerivedPartKeys(const std::string& seed,
                                          const uint8_t contentHash[kSha256Size]);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_PART_KEYS_H_
