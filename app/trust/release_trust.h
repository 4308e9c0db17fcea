// The installer's side of signed release metadata (app/trust/
// release_metadata.h): what it trusts, and each step that may change it.
//
// The caller holds the trusted root (first the one shipped or pinned at the
// first install, later the newest it accepted) and the version floors of
// the last run, and feeds the files in this order, stopping at the first
// refusal (error() says why, for the user):
//   1. LoadTrustedRoot, SetFloors;
//   2. UpdateRoot with N+1.root.json, N+2.root.json, ... until the server
//      has no next one (at most kMaxRootRotations), then CheckRootCurrent;
//   3. UpdateTimestamp, UpdateSnapshot, UpdateTargets.
// Afterwards it keeps rootText() and floors() for the next run.
//
// The checks, each against an attack on a release server:
// - every file needs the threshold of distinct keys of its own role;
// - a new root must be exactly the next version and be signed by a
//   threshold of the old root's root keys and of its own, so keys are
//   rotated and revoked only by those who hold enough of the old ones; an
//   expired root is passed through on the way, but the last must be current;
// - versions never go below the floors (rollback): the timestamp's, the
//   snapshot version the timestamp names, the targets version the snapshot
//   names; the floors rise as soon as a file's signatures and versions pass,
//   even when it then turns out expired;
// - snapshot.json must be the version (and length and SHA-256, when
//   stated) that timestamp.json names, targets.json the version (length,
//   hash) that snapshot.json names: no mixing of files of two releases;
// - an expired timestamp, snapshot or targets file is refused (the server
//   is stale: freeze);
// - when a new root changes the timestamp or snapshot keys, the floors go
//   back to zero: after a leaked key signed absurdly high versions, the
//   publisher rotates the key and clients recover (fast-forward recovery).
#ifndef ORVA_APP_TRUST_RELEASE_TRUST_H_
#define ORVA_APP_TRUST_RELEASE_TRUST_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "app/trust/release_metadata.h"
#include "framework/sstring.h"

// How many new roots one run follows before it gives up: a server cannot
// keep a client fetching forever.
constexpr int kMaxRootRotations = 256;

// The versions trusted so far; 0: none yet.
struct SReleaseFloors {
  int64_t timestamp = 0;
  int64_t snapshot = 0;
  int64_t targets = 0;
};

class SReleaseTrust {
 public:
  // The trusted root; it must be signed by the threshold of its own root
  // keys. Its expiry is checked by CheckRootCurrent, after the updates.
  bool LoadTrustedRoot(std::string_view text);
  void SetFloors(const SReleaseFloors& floors) { m_floors = floors; }

  bool UpdateRoot(std::string_view text);
  // False when the root trusted now has expired at `now` (seconds since
  // 1970-01-01 UTC).
  bool CheckRootCurrent(int64_t now);
  bool UpdateTimestamp(std::string_view text, int64_t now);
  bool UpdateSnapshot(std::string_view text, int64_t now);
  bool UpdateTargets(std::string_view text, int64_t now);

  const SRootMetadata& root() const { return m_root; }
  const std::string& rootText() const { return m_rootText; }
  const SReleaseFloors& floors() const { return m_floors; }
  // The release the accepted targets describe (empty before).
  const SReleaseContents& contents() const { return m_contents; }
  const STargetsMetadata& targets() const { return m_targets; }

  bool ok() const { return m_ok; }
  // The first refusal, worded for the user.
  const SString& error() const { return m_error; }

 private:
  bool Fail(int id, const SString& a1, const SString& a2 = SString());
  // Reads `text` as metadata of `role` signed by the threshold of that
  // role's keys in the trusted root.
  bool ReadSigned(std::string_view text, SRole role, const SString& name, SSignedEnvelope* envelope);
  bool CheckFileInfo(std::string_view text, const SMetaFileInfo& info, const char* name,
                     const char* namedBy);
  bool CheckCurrent(int64_t expires, int64_t now, const SString& name);

  bool m_ok = true;
  SString m_error;
  bool m_hasRoot = false;
  SRootMetadata m_root;
  std::string m_rootText;
  SReleaseFloors m_floors;
  bool m_hasTimestamp = false;
  STimestampMetadata m_timestamp;
  bool m_hasSnapshot = false;
  SSnapshotMetadata m_snapshot;
  bool m_hasTargets = false;
  STargetsMetadata m_targets;
  SReleaseContents m_contents;
};

#endif  // ORVA_APP_TRUST_RELEASE_TRUST_H_
