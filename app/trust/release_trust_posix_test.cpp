// The client's trust steps over signed release metadata, each attack on a
// release server as one row: metadata signed in process with pkatool's
// writer, fed to SReleaseTrust as the installer feeds it.
#include "app/trust/release_trust.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "string_ids.h"
#include "tools/pkatool/metadata_writer.h"
#include "tools/pkatool/signing.h"

namespace {

using pkatool::SMetadataKey;
using pkatool::SRoleKeySet;

// A fixed clock, so the expiry messages the rows expect are exact strings. Each row's times are
// offsets from it.
constexpr int64_t kNow = 1'800'000'000;  // 2027-01-15
// Seconds in a day, since the clock and the expiries count seconds.
constexpr int64_t kDay = 86400;

// The keyid is derived from the public key, so it matches the key unless a row sets it by hand.
SMetadataKey NewKey() {
  SMetadataKey key;
  EXPECT_TRUE(pkatool::GenerateKeyPair(&key.privateKeyPem, &key.publicKey));
  key.keyid = KeyId(key.publicKey);
  return key;
}

// The keys of every test, made once: key making is the slow part.
struct SKeys {
  // DefaultRoles with first 0 uses root keys 0 to 2, and with first 3 uses keys 3 to 5. Six keys
  // let rows build roots that share some, all or none of their keys with the trusted root.
  SMetadataKey root[6] = {NewKey(), NewKey(), NewKey(), NewKey(), NewKey(), NewKey()};
  // targets2 lets a row raise the targets threshold to 2 while the release is still signed by one
  // key. The new keys stand for rotated roles.
  SMetadataKey targets = NewKey(), targets2 = NewKey(), newTargets = NewKey();
  SMetadataKey snapshot = NewKey(), newSnapshot = NewKey();
  SMetadataKey timestamp = NewKey(), newTimestamp = NewKey();
  // stranger appears in no root, so its signatures come from an unknown key.
  SMetadataKey stranger = NewKey();
};

// Built once on first use and shared by every row, so all roots and releases in a run agree on the
// same keys.
const SKeys& Keys() {
  static const SKeys keys;
  return keys;
}

// Signs the body once per signer. A signing failure is reported as a test failure, but the text is
// still returned.
std::string Sign(const SJsonValue& body, const std::vector<SMetadataKey>& signers) {
  std::string text;
  EXPECT_TRUE(pkatool::SignMetadata(body, signers, &text));
  return text;
}

// What a server offers and what the client brings; the rows change it.
struct SScenario {
  // The client's trusted root, its floors and its clock.
  std::string trustedRoot;
  // Floors as the client brings them from its last run; zero means none.
  SReleaseFloors floors;
  int64_t now = kNow;
  // The server's newer roots (2.root.json, ...), then the three files.
  std::vector<std::string> newRoots;
  // Each file names the one below it by hash. A row that edits one file by hand must re-sign the
  // files above it, as MakeReleaseAbove does.
  std::string timestamp, snapshot, targets;
};

// The roles of a root: root keys root[first..first+2] with threshold 2, one
// key each for the other roles.
void DefaultRoles(SRoleKeySet roles[4], int first = 0) {
  const SKeys& k = Keys();
  // The keys assigned show the index order: 0 root, 1 targets, 2 snapshot, 3 timestamp. The root
  // role needs 2 of its 3 keys.
  roles[0] = {{k.root[first].publicKey, k.root[first + 1].publicKey, k.root[first + 2].publicKey}, 2};
  roles[1] = {{k.targets.publicKey}, 1};
  roles[2] = {{k.snapshot.publicKey}, 1};
  roles[3] = {{k.timestamp.publicKey}, 1};
}

// Signs a root body of the given version and expiry with whichever signers a row picks, which may
// not meet either threshold.
std::string RootText(int64_t version, int64_t expires, const SRoleKeySet roles[4],
                     const std::vector<SMetadataKey>& signers) {
  return Sign(pkatool::RootBody(version, expires, roles), signers);
}

// The release files, each naming the one below by version, length and hash.
struct SRelease {
  // One version for all three files, so each names the next by the same number. Rows set it to 2
  // to build another release's files.
  int64_t version = 1;  // of each file
  // Expiries are one, seven and thirty days past the clock. Moving the clock one day forward
  // expires only the timestamp.
  int64_t expiresTimestamp = kNow + kDay;
  int64_t expiresSnapshot = kNow + 7 * kDay;
  int64_t expiresTargets = kNow + 30 * kDay;
  std::vector<SMetadataKey> targetsSigners = {Keys().targets};
  std::vector<SMetadataKey> snapshotSigners = {Keys().snapshot};
  std::vector<SMetadataKey> timestampSigners = {Keys().timestamp};
};

// Builds bottom up: targets first, then a snapshot naming the targets' version and bytes, then a
// timestamp naming the snapshot's. This keeps the chain of hashes intact.
void MakeRelease(const SRelease& r, SScenario* s) {
  // The untouched row is accepted, so ReadReleaseContents in UpdateTargets accepts a target with
  // these custom fields.
  std::vector<pkatool::STargetEntry> files(1);
  files[0].path = "archives/DEMO-1.0.sig";
  files[0].bytes = "orva-signature 2\n";
  files[0].custom = SJsonValue::Object();
  files[0].custom.Set("fileset", SJsonValue::String("DEMO"));
  files[0].custom.Set("version", SJsonValue::String("00010000"));
  files[0].custom.Set("sequence", SJsonValue::Integer(7));
  s->targets = Sign(pkatool::TargetsBody(r.version, r.expiresTargets, files), r.targetsSigners);
  s->snapshot = Sign(pkatool::SnapshotBody(r.version, r.expiresSnapshot, r.version, s->targets),
                     r.snapshotSigners);
  s->timestamp = Sign(pkatool::TimestampBody(r.version, r.expiresTimestamp, r.version, s->snapshot),
                      r.timestampSigners);
}

// Re-signs snapshot and timestamp over targets a row changed by hand, so
// that only the change it made is at fault.
void MakeReleaseAbove(SScenario* s) {
  // Uses the default signers and expiries at version 1, as GoodScenario does, so only the
  // hand-edited targets differ.
  const SRelease r;
  s->snapshot = Sign(pkatool::SnapshotBody(1, r.expiresSnapshot, 1, s->targets), r.snapshotSigners);
  s->timestamp = Sign(pkatool::TimestampBody(1, r.expiresTimestamp, 1, s->snapshot), r.timestampSigners);
}

// The baseline every row starts from: root 1, valid for a year, signed by two of its three root
// keys, which meets its threshold of 2.
SScenario GoodScenario() {
  SScenario s;
  SRoleKeySet roles[4];
  DefaultRoles(roles);
  s.trustedRoot = RootText(1, kNow + 365 * kDay, roles, {Keys().root[0], Keys().root[1]});
  MakeRelease(SRelease(), &s);
  return s;
}

// The step at which a run stopped; kNone means every step passed.
enum class SStep { kNone, kLoadRoot, kNewRoot, kRootCurrent, kTimestamp, kSnapshot, kTargets };

struct SOutcome {
  SStep failedAt = SStep::kNone;
  SString error;
  SReleaseFloors floors;
};

// Feeds the steps in the order the trust class needs and records the first one that fails.
SOutcome RunScenario(const SScenario& s) {
  SReleaseTrust trust;
  SOutcome outcome;
  auto step = [&](SStep at, bool ok) {
    // Records only the first failure. The && chain then skips every later step.
    if (!ok && outcome.failedAt == SStep::kNone) outcome.failedAt = at;
    return ok;
  };
  // Floors are set only after the root loads. If the load fails, the outcome keeps the class's
  // default floors.
  if (step(SStep::kLoadRoot, trust.LoadTrustedRoot(s.trustedRoot))) {
    trust.SetFloors(s.floors);
    bool ok = true;
    // Once one root fails, ok stays false and the later roots are not offered.
    for (const std::string& root : s.newRoots) ok = ok && step(SStep::kNewRoot, trust.UpdateRoot(root));
    ok = ok && step(SStep::kRootCurrent, trust.CheckRootCurrent(s.now)) &&
         step(SStep::kTimestamp, trust.UpdateTimestamp(s.timestamp, s.now)) &&
         step(SStep::kSnapshot, trust.UpdateSnapshot(s.snapshot, s.now)) &&
         step(SStep::kTargets, trust.UpdateTargets(s.targets, s.now));
  }
  // In accepted rows this is compared with an empty SString().
  outcome.error = trust.error();
  outcome.floors = trust.floors();
  return outcome;
}

// Builds the expected text the same way Fail does, so rows compare messages rather than ids.
SString Message(int id, const char* a1, const char* a2 = "") {
  return SString::Substitute(SString(id), SString(a1), SString(a2));
}

struct SAttackCase {
  const char* name;
  std::function<void(SScenario*)> change;
  SStep failedAt;
  // change edits a fresh good scenario; failedAt and error are what the run must report.
  SString error;  // empty: accepted
};

std::vector<SAttackCase> AttackCases() {
  const SKeys& k = Keys();
  return {
      {"an untouched release is accepted", [](SScenario*) {}, SStep::kNone, SString()},
      {"an expired timestamp (freeze)",
       [](SScenario* s) { s->now = kNow + kDay; }, SStep::kTimestamp,
       Message(kStrReleaseMetadataStale, "timestamp.json", "2027-01-16T08:00:00Z")},
      {"an expired snapshot",
       [](SScenario* s) {
         SRelease r;
         // One second in the past. The timestamp is re-signed over this snapshot and passes, so
         // the snapshot step refuses.
         r.expiresSnapshot = kNow - 1;
         MakeRelease(r, s);
       },
       SStep::kSnapshot, Message(kStrReleaseMetadataStale, "snapshot.json", "2027-01-15T07:59:59Z")},
      {"expired targets",
       [](SScenario* s) {
         SRelease r;
         // Equal to the clock, which shows the boundary: now >= expires makes the file already
         // stale.
         r.expiresTargets = kNow;
         MakeRelease(r, s);
       },
       SStep::kTargets, Message(kStrReleaseMetadataStale, "targets.json", "2027-01-15T08:00:00Z")},
      {"a rollback of the timestamp",
       [](SScenario* s) { s->floors.timestamp = 2; }, SStep::kTimestamp,
       Message(kStrReleaseMetadataRollback, "timestamp.json", "2")},
      {"a rollback of the snapshot",
       [](SScenario* s) { s->floors.snapshot = 2; }, SStep::kTimestamp,
       Message(kStrReleaseMetadataRollback, "snapshot.json", "2")},
      {"a rollback of the targets",
       [](SScenario* s) { s->floors.targets = 2; }, SStep::kSnapshot,
       Message(kStrReleaseMetadataRollback, "targets.json", "2")},
      {"the snapshot of another release than the timestamp names",
       [](SScenario* s) {
         SScenario other;
         SRelease r;
         // The version 2 files form a complete, correctly signed release of their own, so only the
         // cross-file check can catch the mix.
         r.version = 2;
         MakeRelease(r, &other);
         s->timestamp = other.timestamp;  // names snapshot 2; the server has snapshot 1
       },
       SStep::kSnapshot, Message(kStrReleaseMetadataMismatch, "snapshot.json", "timestamp.json")},
      {"a snapshot of the named version with other contents",
       [](SScenario* s) {
         SRelease r;
         // A different targets expiry changes the targets bytes and so the snapshot's bytes, while
         // the version stays 1. Only the length or hash the timestamp names can catch it.
         r.expiresTargets = kNow + 2 * kDay;
         SScenario other;
         MakeRelease(r, &other);
         s->snapshot = other.snapshot;  // version 1 too, but not the bytes timestamp names
       },
       SStep::kSnapshot, Message(kStrReleaseMetadataMismatch, "snapshot.json", "timestamp.json")},
      {"targets of another release than the snapshot names",
       [](SScenario* s) {
         SScenario other;
         SRelease r;
         r.version = 2;
         MakeRelease(r, &other);
         // The snapshot still names targets version 1, and these targets are version 2, so
         // UpdateTargets refuses them as a mismatch.
         s->targets = other.targets;
       },
       SStep::kTargets, Message(kStrReleaseMetadataMismatch, "targets.json", "snapshot.json")},
      {"the targets threshold not met",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         // Threshold 2 over two targets keys while the release is signed by only one, so only the
         // targets step fails. The root is re-signed with the changed roles.
         roles[1] = {{k.targets.publicKey, k.targets2.publicKey}, 2};
         s->trustedRoot = RootText(1, kNow + 365 * kDay, roles, {k.root[0], k.root[1]});
       },
       SStep::kTargets, Message(kStrReleaseMetadataUnsigned, "targets.json")},
      {"the same signature twice does not make a threshold of two",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         roles[1] = {{k.targets.publicKey, k.targets2.publicKey}, 2};
         s->trustedRoot = RootText(1, kNow + 365 * kDay, roles, {k.root[0], k.root[1]});
         // The writer signs once per key: add the twin by hand.
         SSignedEnvelope envelope;
         ASSERT_TRUE(ReadEnvelope(s->targets, &envelope));
         SJsonValue signatures = SJsonValue::Array();
         SJsonValue one;
         // One signature by the single targets key, appended twice. Counting signatures rather
         // than distinct keys would reach the threshold of 2.
         ASSERT_TRUE(pkatool::SignBody(envelope.body, k.targets, &one));
         signatures.Append(one);
         signatures.Append(one);
         s->targets = pkatool::MetadataFileText(envelope.body, signatures);
         // Re-signs snapshot and timestamp over the new targets bytes, so the file-info checks
         // pass and only the threshold fails.
         MakeReleaseAbove(s);
       },
       SStep::kTargets, Message(kStrReleaseMetadataUnsigned, "targets.json")},
      {"a key listed under two keyids counts once",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         // Threshold 2 with one key, which the code below lists again under a second keyid.
         roles[1] = {{k.targets.publicKey}, 2};
         SJsonValue body = pkatool::RootBody(1, kNow + 365 * kDay, roles);
         // The targets key again, under a second keyid.
         SJsonValue keys = *body.Find("keys");
         keys.Set("alias", KeyJson(k.targets.publicKey));
         body.Set("keys", keys);
         // Each nested object is a copy, so every level is edited and then set back up to the
         // body.
         SJsonValue roleObjects = *body.Find("roles");
         SJsonValue targetsRole = *roleObjects.Find("targets");
         SJsonValue keyids = *targetsRole.Find("keyids");
         keyids.Append(SJsonValue::String("alias"));
         targetsRole.Set("keyids", keyids);
         roleObjects.Set("targets", targetsRole);
         body.Set("roles", roleObjects);
         s->trustedRoot = Sign(body, {k.root[0], k.root[1]});
         SSignedEnvelope envelope;
         ASSERT_TRUE(ReadEnvelope(s->targets, &envelope));
         SMetadataKey alias = k.targets;
         // The same private key under the keyid alias, so the second signature comes from the same
         // key but claims the other keyid.
         alias.keyid = "alias";
         SJsonValue signatures = SJsonValue::Array();
         SJsonValue sig;
         ASSERT_TRUE(pkatool::SignBody(envelope.body, k.targets, &sig));
         signatures.Append(sig);
         ASSERT_TRUE(pkatool::SignBody(envelope.body, alias, &sig));
         signatures.Append(sig);
         s->targets = pkatool::MetadataFileText(envelope.body, signatures);
         MakeReleaseAbove(s);
       },
       SStep::kTargets, Message(kStrReleaseMetadataUnsigned, "targets.json")},
      {"a timestamp signed by the snapshot key (another role's)",
       [&k](SScenario* s) {
         SRelease r;
         // A valid signature by a real key of the wrong role: the timestamp role lists only the
         // timestamp key.
         r.timestampSigners = {k.snapshot};
         MakeRelease(r, s);
       },
       SStep::kTimestamp, Message(kStrReleaseMetadataUnsigned, "timestamp.json")},
      {"a signature by an unknown key is passed over",
       [&k](SScenario* s) {
         SRelease r;
         // A stranger signs before the real key. The row expects acceptance, so an unknown
         // signature is skipped rather than refusing the file.
         r.targetsSigners = {k.stranger, k.targets};
         MakeRelease(r, s);
       },
       SStep::kNone, SString()},
      {"root 2 signed by one old root key only",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         // Root 2's own keys are 3 to 5. It is signed by old key 0 and two of its own, which meets
         // its own threshold but not the old root's.
         DefaultRoles(roles, 3);
         s->newRoots = {RootText(2, kNow + 365 * kDay, roles, {k.root[0], k.root[3], k.root[4]})};
       },
       SStep::kNewRoot, Message(kStrReleaseMetadataUnsigned, "2.root.json")},
      {"root 2 not signed by enough of its own root keys",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         DefaultRoles(roles, 3);
         // Two old keys (0 and 1) but only one of its own (3): the old threshold passes and the
         // new one fails.
         s->newRoots = {RootText(2, kNow + 365 * kDay, roles, {k.root[0], k.root[1], k.root[3]})};
       },
       SStep::kNewRoot, Message(kStrReleaseMetadataUnsigned, "2.root.json")},
      {"a rollback of the root: root 1 offered again as the next",
       [](SScenario* s) { s->newRoots = {s->trustedRoot}; }, SStep::kNewRoot,
       Message(kStrReleaseRootNotNext, "2.root.json", "1")},
      {"a root that skips a version",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         // Version 3 offered after 1. The message still names 2.root.json, since the name comes
         // from the expected version.
         s->newRoots = {RootText(3, kNow + 365 * kDay, roles, {k.root[0], k.root[1]})};
       },
       SStep::kNewRoot, Message(kStrReleaseRootNotNext, "2.root.json", "1")},
      {"two missed rotations caught up through root 2 and root 3",
       [&k](SScenario* s) {
         // Root 2 is signed by old keys 0 and 1 and by its own keys 1 to 3. Root 3 is signed by
         // keys 1 and 2 of root 2 and by its own keys 3 and 4. Each step meets both thresholds,
         // though root 3 shares no key with root 1.
         SRoleKeySet roles2[4], roles3[4];
         DefaultRoles(roles2, 1);  // root keys 1, 2, 3
         DefaultRoles(roles3, 3);  // root keys 3, 4, 5
         // Root 2 expired on the way: only the last must be current.
         s->newRoots = {RootText(2, kNow - kDay, roles2, {k.root[0], k.root[1], k.root[2], k.root[3]}),
                        RootText(3, kNow + 365 * kDay, roles3, {k.root[1], k.root[2], k.root[3], k.root[4]})};
       },
       SStep::kNone, SString()},
      {"the last root expired",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         // Expiring exactly at the clock, the last root fails at CheckRootCurrent under its own
         // version, 2.
         s->newRoots = {RootText(2, kNow, roles, {k.root[0], k.root[1]})};
       },
       SStep::kRootCurrent, Message(kStrReleaseMetadataStale, "2.root.json", "2027-01-15T08:00:00Z")},
      {"a targets key revoked by root 2",
       [&k](SScenario* s) {
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         // Root 2 names a new targets key, but the release is still signed with the old one, which
         // no longer counts.
         roles[1] = {{k.newTargets.publicKey}, 1};
         s->newRoots = {RootText(2, kNow + 365 * kDay, roles, {k.root[0], k.root[1]})};
       },
       SStep::kTargets, Message(kStrReleaseMetadataUnsigned, "targets.json")},
      {"fast-forward recovery: new timestamp and snapshot keys reset the floors",
       [&k](SScenario* s) {
         // Floors far above the release's version 1, as after a leaked key signed high versions.
         s->floors = {1000, 1000, 1000};
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         // Changed snapshot and timestamp keys make UpdateRoot reset the floors, so version 1 is
         // accepted again.
         roles[2] = {{k.newSnapshot.publicKey}, 1};
         roles[3] = {{k.newTimestamp.publicKey}, 1};
         s->newRoots = {RootText(2, kNow + 365 * kDay, roles, {k.root[0], k.root[1]})};
         SRelease r;
         r.snapshotSigners = {k.newSnapshot};
         r.timestampSigners = {k.newTimestamp};
         MakeRelease(r, s);
       },
       SStep::kNone, SString()},
      {"no recovery when root 2 keeps the timestamp and snapshot keys",
       [&k](SScenario* s) {
         s->floors = {1000, 1000, 1000};
         SRoleKeySet roles[4];
         DefaultRoles(roles);
         // Only the targets key changes, which leaves the floors alone, so a timestamp at version
         // 1 is refused against the floor of 1000.
         roles[1] = {{k.newTargets.publicKey}, 1};
         s->newRoots = {RootText(2, kNow + 365 * kDay, roles, {k.root[0], k.root[1]})};
       },
       SStep::kTimestamp, Message(kStrReleaseMetadataRollback, "timestamp.json", "1000")},
  };
}

// Each row starts from a fresh GoodScenario and a fresh SReleaseTrust, so rows share nothing but
// the keys.
TEST(ReleaseTrustTest, RefusesEachAttackAtItsStep) {
  for (const SAttackCase& c : AttackCases()) {
    SCOPED_TRACE(c.name);
    SScenario scenario = GoodScenario();
    c.change(&scenario);
    const SOutcome outcome = RunScenario(scenario);
    EXPECT_EQ(static_cast<int>(outcome.failedAt), static_cast<int>(c.failedAt));
    // The exact user text is compared, so both the step and the message's arguments are checked.
    EXPECT_STREQ(outcome.error.c_str(), c.error.c_str());
  }
}

}  // namespace
