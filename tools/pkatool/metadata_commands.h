// The steps of the signed release metadata that `pkatool release` shares
// with `pkatool metadata`, `timestamp` and `root` (metadata_commands.cpp):
// signing a release folder's targets, snapshot and timestamp, learning the
// current root, and keeping copies of the metadata beside a description or
// in a static tree.
#ifndef ORVA_TOOLS_PKATOOL_METADATA_COMMANDS_H_
#define ORVA_TOOLS_PKATOOL_METADATA_COMMANDS_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/pkatool/metadata_writer.h"

namespace pkatool {

// What signs the targets, snapshot and timestamp of a release folder, as
// the command line gives it.
struct SMetadataSigning {
  const char* command = "metadata";  // the command messages name
  std::string targetsKeys;           // comma-separated key files
  std::string snapshotKeys;          // empty: the timestamp keys
  std::string timestampKeys;
  std::string expires = "365d";          // targets and snapshot
  std::string timestampExpires = "7d";   // timestamp
  uint64_t sequence = 0;                 // a changed product manifest's release sequence
};

// Signs DIR/metadata/targets.json (every signed manifest in DIR/archives
// and every product manifest in DIR/products), snapshot.json and
// timestamp.json, checks them as an installer that trusts DIR/metadata/
// root.json would, and writes them bottom up, each renamed into place.
// `pending` holds files the targets name with the bytes they are about to
// have (a product manifest a release puts in place after its metadata);
// they take the place of what the folder holds under their path. Returns
// an exit status (kExitOk, kExitUsage, kExitFailure) with the message on
// `err`.
int SignReleaseMetadata(const std::string& releaseFolder, const SMetadataSigning& signing,
                        const std::vector<STargetEntry>& pending, std::ostream& out,
                        std::ostream& err);

// "365d", "12h" from `now`, or a time "YYYY-MM-DDTHH:MM:SSZ", as the
// commands' expiry options take it.
bool ParseExpiry(const std::string& text, int64_t now, int64_t* expires);

// The root DIR/metadata/root.json holds: its version and the lowercase hex
// SHA-256 of N.root.json, which must hold the same bytes (a description
// names the root by both).
struct SCurrentRoot {
  int64_t version = 0;
  std::string sha256;
};
// False when the folder has no root. A root that is there but unreadable,
// or differs from its N.root.json, is a failure with the message on `err`
// (`*failed` set); a missing one is not.
bool ReadCurrentRoot(const std::string& releaseFolder, SCurrentRoot* root, bool* failed,
                     std::ostream& err);

// Copies DIR/metadata into `folder`/metadata (made when missing): every
// N.root.json in order, root.json, then targets, snapshot and timestamp
// when DIR/metadata holds them. Each file is renamed into place and one
// that already holds the same bytes is left alone, so a client reading the
// copy meanwhile finds each file whole, and a new timestamp only after the
// snapshot and targets it names.
bool CopyMetadata(const std::string& releaseFolder, const std::string& folder, std::ostream& err);

// The static tree DIR/static follows DIR/metadata: when DIR/static/metadata
// exists it gets the files DIR/metadata holds now (CopyMetadata).
bool FollowInStaticTree(const std::string& releaseFolder, std::ostream& err);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_METADATA_COMMANDS_H_
