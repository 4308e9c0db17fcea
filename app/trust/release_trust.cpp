/*
 * Checks signed release metadata in a fixed order: root, then timestamp, snapshot and targets.
 * Each step reads a signed envelope and checks its signature threshold against the root trusted
 * now, then compares versions with the rollback floors and expiry with the caller's clock. The
 * steps share state through member flags: m_hasRoot gates every signed read, m_hasTimestamp gates
 * UpdateSnapshot and m_hasSnapshot gates UpdateTargets. Each accepted file is what the next one is
 * compared against. Fail keeps only the first refusal and clears m_ok, after which each public
 * step returns false at once, so a caller can chain the steps and read one error at the end.
 */
#include "app/trust/release_trust.h"

#include <set>
#include <string>

#include "string_ids.h"

namespace {

// The length is passed explicitly, so the SString takes exactly the string's bytes and does not
// depend on a terminator.
SString Text(const std::string& text) { return SString(text.c_str(), static_cast<int>(text.size())); }

// Gives a version or floor in decimal as a message argument, such as the floor named in a rollback
// refusal.
SString Number(int64_t value) { return Text(std::to_string(value)); }

// The keys a role names, by their points: a new keyid for the same key is
// no rotation.
std::set<std::string> RoleKeyPoints(const SRootMetadata& root, SRole role) {
  std::set<std::string> points;
  for (const std::string& keyid : root.Role(role).keyids) {
    // A keyid with no entry in root.keys adds no point, so a dangling keyid neither counts nor
    // breaks the comparison.
    auto key = root.keys.find(keyid);
    // Comparing hex text of the points means two keyids that name one key collapse to one element,
    // so renaming a keyid does not count as a key change.
    if (key != root.keys.end()) points.insert(HexText(key->second.point, kPublicKeyPointSize).c_str());
  }
  return points;
}

}  // namespace

// Later failures still clear m_ok but leave m_error as the earliest refusal's text. It always
// returns false, so callers can write return Fail(...).
bool SReleaseTrust::Fail(int id, const SString& a1, const SString& a2) {
  if (m_ok) m_error = SString::Substitute(SString(id), a1, a2);
  m_ok = false;
  return false;
}

bool SReleaseTrust::ReadSigned(std::string_view text, SRole role, const SString& name,
                               SSignedEnvelope* envelope) {
  // Without a loaded root there are no keys to check against, so the file is refused as invalid
  // before it is read.
  if (!m_hasRoot || !ReadEnvelope(text, envelope)) return Fail(kStrReleaseMetadataInvalid, name);
  if (!MeetsThreshold(*envelope, m_root, role)) return Fail(kStrReleaseMetadataUnsigned, name);
  return true;
}

bool SReleaseTrust::CheckFileInfo(std::string_view text, const SMetaFileInfo& info,
                                  const char* name, const char* namedBy) {
  uint8_t digest[kSha256Size];
  // A negative length means none was stated and skips the length check. The hash is compared only
  // when hasSha256 is set, and a failing Sha256 call counts as a mismatch. The refusal names this
  // file and the one that named it.
  if ((info.length >= 0 && static_cast<uint64_t>(info.length) != text.size()) ||
      (info.hasSha256 && (!Sha256(text.data(), text.size(), digest) ||
                          HexText(digest, kSha256Size) != HexText(info.sha256, kSha256Size)))) {
    return Fail(kStrReleaseMetadataMismatch, name, namedBy);
  }
  return true;
}

bool SReleaseTrust::CheckCurrent(int64_t expires, int64_t now, const SString& name) {
  // Expiry is exclusive: at now == expires the file is already stale, and the refusal shows the
  // expiry as text.
  if (now >= expires) return Fail(kStrReleaseMetadataStale, name, Text(MetadataTimeText(expires)));
  return true;
}

bool SReleaseTrust::LoadTrustedRoot(std::string_view text) {
  if (!m_ok) return false;
  const SString name("root.json");
  SSignedEnvelope envelope;
  SRootMetadata root;
  // Nothing is trusted yet, so the root must vouch for itself: it is parsed first and then checked
  // against its own root keys.
  if (!ReadEnvelope(text, &envelope) || !ReadRootMetadata(envelope.body, &root)) {
    return Fail(kStrReleaseMetadataInvalid, name);
  }
  if (!MeetsThreshold(envelope, root, SRole::kRoot)) return Fail(kStrReleaseMetadataUnsigned, name);
  // Only a fully checked root replaces the state, and its raw text is kept so the caller can store
  // exactly the accepted bytes.
  m_root = std::move(root);
  m_rootText.assign(text);
  m_hasRoot = true;
  return true;
}

bool SReleaseTrust::UpdateRoot(std::string_view text) {
  if (!m_ok) return false;
  // The name in messages comes from the expected version. With root 1 trusted, the file is
  // reported as 2.root.json even when its body says another version.
  const int64_t next = m_root.version + 1;
  const SString name = Text(std::to_string(next) + ".root.json");
  SSignedEnvelope envelope;
  SRootMetadata root;
  // Signed by the old root's root keys first: nothing else of an unsigned
  // file is believed.
  if (!ReadSigned(text, SRole::kRoot, name, &envelope)) return false;
  // The body is parsed only after the old root's keys accepted it.
  if (!ReadRootMetadata(envelope.body, &root)) return Fail(kStrReleaseMetadataInvalid, name);
  // The new root must also meet its own root threshold, so both the old and the new key sets agree
  // to the rotation.
  if (!MeetsThreshold(envelope, root, SRole::kRoot)) return Fail(kStrReleaseMetadataUnsigned, name);
  // The version must be exactly one ahead. Offering version 1 again, or version 3 after 1, fails
  // and names the trusted version.
  if (root.version != next) return Fail(kStrReleaseRootNotNext, name, Number(m_root.version));
  if (RoleKeyPoints(root, SRole::kTimestamp) != RoleKeyPoints(m_root, SRole::kTimestamp) ||
      RoleKeyPoints(root, SRole::kSnapshot) != RoleKeyPoints(m_root, SRole::kSnapshot)) {
    // The targets floor is the version the trusted snapshot named, so it
    // goes with the snapshot.
    m_floors = SReleaseFloors();
    // The accepted timestamp, snapshot and targets are dropped too, so those steps must pass again
    // under the new keys before anything is trusted.
    m_hasTimestamp = m_hasSnapshot = m_hasTargets = false;
  }
  // This root's expiry is not checked here. CheckRootCurrent checks only the root trusted at the
  // end, so an expired root on the way still passes.
  m_root = std::move(root);
  m_rootText.assign(text);
  return true;
}

bool SReleaseTrust::CheckRootCurrent(int64_t now) {
  if (!m_ok) return false;
  // With no root, this gives the same refusal as a failed load.
  if (!m_hasRoot) return Fail(kStrReleaseMetadataInvalid, SString("root.json"));
  return CheckCurrent(m_root.expires, now, Text(std::to_string(m_root.version) + ".root.json"));
}

bool SReleaseTrust::UpdateTimestamp(std::string_view text, int64_t now) {
  if (!m_ok) return false;
  const SString name("timestamp.json");
  SSignedEnvelope envelope;
  STimestampMetadata timestamp;
  if (!ReadSigned(text, SRole::kTimestamp, name, &envelope)) return false;
  if (!ReadTimestampMetadata(envelope.body, &timestamp)) return Fail(kStrReleaseMetadataInvalid, name);
  // The comparison is strict, so a version equal to the floor is accepted: the same timestamp
  // again is no rollback.
  if (timestamp.version < m_floors.timestamp) {
    return Fail(kStrReleaseMetadataRollback, name, Number(m_floors.timestamp));
  }
  if (timestamp.snapshot.version < m_floors.snapshot) {
    return Fail(kStrReleaseMetadataRollback, SString("snapshot.json"), Number(m_floors.snapshot));
  }
  // The floors rise before the expiry check. With floors 0, a correctly signed timestamp of
  // version 5 raises the floor to 5 even when CheckCurrent then refuses it.
  m_floors.timestamp = timestamp.version;
  m_floors.snapshot = timestamp.snapshot.version;
  if (!CheckCurrent(timestamp.expires, now, name)) return false;
  // Only a current timestamp becomes the reference that UpdateSnapshot checks against.
  m_timestamp = timestamp;
  m_hasTimestamp = true;
  return true;
}

bool SReleaseTrust::UpdateSnapshot(std::string_view text, int64_t now) {
  if (!m_ok) return false;
  const SString name("snapshot.json");
  // A snapshot can only be judged against an accepted timestamp.
  if (!m_hasTimestamp) return Fail(kStrReleaseMetadataInvalid, name);
  // The bytes must be the ones the timestamp names before any is read.
  if (!CheckFileInfo(text, m_timestamp.snapshot, "snapshot.json", "timestamp.json")) return false;
  SSignedEnvelope envelope;
  SSnapshotMetadata snapshot;
  if (!ReadSigned(text, SRole::kSnapshot, name, &envelope)) return false;
  if (!ReadSnapshotMetadata(envelope.body, &snapshot)) return Fail(kStrReleaseMetadataInvalid, name);
  // The signed body's version must also equal the version the timestamp named, besides any length
  // or hash match.
  if (snapshot.version != m_timestamp.snapshot.version) {
    return Fail(kStrReleaseMetadataMismatch, name, SString("timestamp.json"));
  }
  if (snapshot.targets.version < m_floors.targets) {
    return Fail(kStrReleaseMetadataRollback, SString("targets.json"), Number(m_floors.targets));
  }
  // As with the timestamp, the targets floor rises before the snapshot's expiry is checked.
  m_floors.targets = snapshot.targets.version;
  if (!CheckCurrent(snapshot.expires, now, name)) return false;
  m_snapshot = snapshot;
  m_hasSnapshot = true;
  return true;
}

bool SReleaseTrust::UpdateTargets(std::string_view text, int64_t now) {
  if (!m_ok) return false;
  const SString name("targets.json");
  // Targets can only be judged against an accepted snapshot.
  if (!m_hasSnapshot) return Fail(kStrReleaseMetadataInvalid, name);
  if (!CheckFileInfo(text, m_snapshot.targets, "targets.json", "snapshot.json")) return false;
  SSignedEnvelope envelope;
  STargetsMetadata targets;
  if (!ReadSigned(text, SRole::kTargets, name, &envelope)) return false;
  if (!ReadTargetsMetadata(envelope.body, &targets)) return Fail(kStrReleaseMetadataInvalid, name);
  // The signed version must be exactly the one the snapshot named.
  if (targets.version != m_snapshot.targets.version) {
    return Fail(kStrReleaseMetadataMismatch, name, SString("snapshot.json"));
  }
  if (!CheckCurrent(targets.expires, now, name)) return false;
  SReleaseContents contents;
  // Contents are read only from a current, matching targets file. If reading fails, m_targets and
  // m_contents keep their previous values.
  if (!ReadReleaseContents(targets, &contents)) return Fail(kStrReleaseMetadataInvalid, name);
  m_targets = std::move(targets);
  m_contents = std::move(contents);
  m_hasTargets = true;
  return true;
}
