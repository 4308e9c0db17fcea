// Packing a folder into an archive: what pkatool pack and pkatool release
// share.
#ifndef ORVA_TOOLS_PKATOOL_FOLDER_PACKER_H_
#define ORVA_TOOLS_PKATOOL_FOLDER_PACKER_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "framework/sstring.h"
#include "packlist/binary_fileset.h"

namespace pkatool {

struct SPackJob {
  SString folder;       // the fileset's root folder
  SString archivePath;  // created or replaced
  SString code;
  SString name;
  uint32_t version = 0;
  bool uninstall = true;
  std::string overlay;  // pack list text; empty when none
  uint32_t formatVersion = kArchiveVersion3;
  // Reproducible: the same folder contents (names, bytes and modification
  // dates) give the same archive bytes. Each part's key is derived from the
  // fileset's identity, the file's place and a hash of its bytes instead of
  // drawn at random, and the creation date is the modification date (a
  // folder's birth time changes with every copy or checkout).
  bool reproducible = false;
  // With `reproducible`: the keys are derived from the file's place and
  // bytes alone, so that a file that did not change gives the same record in
  // every version and every fileset. The static repository stores records
  // under the hash of their bytes and shares them between releases this way.
  bool sharedRecords = false;
  // Worker threads that build the records; 0: DefaultPackThreads(). The
  // archive's bytes are the same for every count.
  unsigned threads = 0;
};

// The threads a pack job with none of its own uses: what
// SetDefaultPackThreads set, else one per processor core.
unsigned DefaultPackThreads();
// Sets the count DefaultPackThreads gives (pkatool's --threads); 0: one per
// core again.
void SetDefaultPackThreads(unsigned threads);

// Packs `job.folder` into `job.archivePath`. False (with the message on
// `err` and no archive left behind) on any failure.
bool PackFolderIntoArchive(const SPackJob& job, std::ostream& err);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_FOLDER_PACKER_H_
