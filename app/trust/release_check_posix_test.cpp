// The publisher's release metadata in a run, one attack on a release
// server or a disc per row: real archives packed and signed with pkatool,
// metadata signed in process with pkatool's writer, served from a folder
// (URL/metadata/NAME, a missing file answered as 404) or lying beside the
// description. Each row runs the check that stands before the choice page
// and the pass (VerifyOfferedFilesets) and looks at what it decided, the
// text the user is shown, and the product's recorded state: a refusal
// leaves the pin and the registry as they were.
#include "app/trust/release_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/trust/release_pin.h"
#include "app/trust/signature_check.h"
#include "framework/run_log.h"
#include "install/signed_manifest.h"
#include "net/url.h"
#include "packlist/file_set.h"
#include "registry/installed_registry.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/pkatool/metadata_writer.h"
#include "tools/pkatool/pkatool_run_for_test.h"
#include "tools/pkatool/signing.h"

namespace {

using pkatool::SMetadataKey;
using pkatool::SRoleKeySet;
using pkatool_test::RunTool;

// Seconds in one day, so every expiry is set relative to Now(): a day ahead for a current
// timestamp, a day or sixty days back for a stale one.
constexpr int64_t kDay = 86400;
// The base URL of the served release; its trailing slash matters, as FetchMetadata matches URLs by
// the prefix base + "metadata/".
constexpr char kServer[] = "http://releases.test/acme/";
// A second repository; rows with `mirrors` set list it before kServer, so it is asked first.
constexpr char kMirror[] = "http://mirror.test/acme/";

// The wall clock at the moment of the call, so expiries come out current whenever the suite runs.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// A fresh key pair with its key id; EXPECT_TRUE rather than ASSERT_TRUE, as a function that
// returns a value cannot use ASSERT.
SMetadataKey NewKey() {
  SMetadataKey key;
  EXPECT_TRUE(pkatool::GenerateKeyPair(&key.privateKeyPem, &key.publicKey));
  key.keyid = KeyId(key.publicKey);
  return key;
}

// Four root keys let a root list root[0..2] or root[1..3], so rotations can move the key window;
// the spare targets and timestamp keys stand in for replaced role keys.
struct SKeys {
  SMetadataKey root[4] = {NewKey(), NewKey(), NewKey(), NewKey()};
  SMetadataKey targets = NewKey(), newTargets = NewKey();
  SMetadataKey timestamp = NewKey(), newTimestamp = NewKey();
};

// Built once per process as a function-local static, so root1, every pin and every rotated root
// across all rows and tests are signed by the same keys.
const SKeys& Keys() {
  static const SKeys keys;
  return keys;
}

// Signed metadata text over `body` by each key of `signers`; an empty text with a failed
// expectation when signing fails.
std::string Sign(const SJsonValue& body, const std::vector<SMetadataKey>& signers) {
  std::string text;
  EXPECT_TRUE(pkatool::SignMetadata(body, signers, &text));
  return text;
}

// Root keys root[first], root[first+1], root[first+2] (threshold 2), one key
// for targets and one for snapshot and timestamp.
void Roles(SRoleKeySet roles[4], int first, const SMetadataKey& targets,
           const SMetadataKey& timestamp) {
  // roles[0] lists three consecutive root keys with threshold 2: with first = 1 that is root[1],
  // root[2], root[3].
  const SKeys& k = Keys();
  roles[0] = {{k.root[first].publicKey, k.root[first + 1].publicKey, k.root[first + 2].publicKey}, 2};
  // The last two entries both carry the timestamp key, so snapshot.json and timestamp.json are
  // signed by one key, as AddRelease does with r.timestampKey.
  roles[1] = {{targets.publicKey}, 1};
  roles[2] = {{timestamp.publicKey}, 1};
  roles[3] = {{timestamp.publicKey}, 1};
}

// The signers are chosen apart from the listed keys, so a root can be signed by keys it does not
// list, or by too few of the previous root's keys to pass.
std::string RootText(int64_t version, int first, const SMetadataKey& targets,
                     const SMetadataKey& timestamp, const std::vector<SMetadataKey>& signers) {
  SRoleKeySet roles[4];
  Roles(roles, first, targets, timestamp);
  // Every root expires a year ahead, so expiry never decides a row about roots.
  return Sign(pkatool::RootBody(version, Now() + 365 * kDay, roles), signers);
}

// A target entry for a signed manifest, as pkatool metadata names it.
pkatool::STargetEntry ManifestTarget(const std::string& path, const std::string& text) {
  // Parsing the manifest gives the code, version and sequence the entry must carry; the signature
  // and signed length are read only to satisfy the parser.
  SSignedManifest manifest;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  EXPECT_TRUE(ParseSignedManifest(text, &manifest, signature, &signedLength));
  // The version as four big-endian bytes, printed as eight hex digits: 0x0102A0FF becomes
  // "0102a0ff".
  const uint8_t word[4] = {static_cast<uint8_t>(manifest.version >> 24),
                           static_cast<uint8_t>(manifest.version >> 16),
                           static_cast<uint8_t>(manifest.version >> 8),
                           static_cast<uint8_t>(manifest.version)};
  pkatool::STargetEntry entry;
  // The path ReleaseNamesManifest compares with archivePrefix + archive + extension, e.g.
  // "archives/" + "APP-1.5" + ".sig".
  entry.path = path;
  // The manifest's exact bytes; a served manifest passes only when its length and SHA-256 match
  // the entry made from these.
  entry.bytes = text;
  entry.custom = SJsonValue::Object();
  entry.custom.Set("fileset", SJsonValue::String(manifest.code));
  entry.custom.Set("version", SJsonValue::String(HexText(word, 4).c_str()));
  entry.custom.Set("sequence", SJsonValue::Integer(static_cast<int64_t>(manifest.sequence)));
  return entry;
}

// The files of one release's metadata, by name.
using SFiles = std::map<std::string, std::string>;

// Timestamp, snapshot and targets over `targets`: each at its version,
// naming the one below.
struct SReleaseFiles {
  // Version 1 everywhere equals the default pin floors {1, 1, 1}, so an unchanged release neither
  // rolls back nor raises a floor.
  int64_t timestampVersion = 1, snapshotVersion = 1, targetsVersion = 1;
  // Only the timestamp's expiry varies per row; snapshot and targets always expire thirty days
  // ahead.
  int64_t timestampExpires = Now() + kDay;
  SMetadataKey targetsKey = Keys().targets;
  SMetadataKey timestampKey = Keys().timestamp;
};

// Built bottom up: the snapshot names the finished targets text and its version, the timestamp
// names the finished snapshot, so each file must be signed before the one above is made.
void AddRelease(const SReleaseFiles& r, const std::vector<pkatool::STargetEntry>& targets,
                SFiles* files) {
  const std::string targetsText =
      Sign(pkatool::TargetsBody(r.targetsVersion, Now() + 30 * kDay, targets), {r.targetsKey});
  const std::string snapshot = Sign(
      pkatool::SnapshotBody(r.snapshotVersion, Now() + 30 * kDay, r.targetsVersion, targetsText),
      {r.timestampKey});
  const std::string timestamp = Sign(
      pkatool::TimestampBody(r.timestampVersion, r.timestampExpires, r.snapshotVersion, snapshot),
      {r.timestampKey});
  (*files)["targets.json"] = targetsText;
  (*files)["snapshot.json"] = snapshot;
  (*files)["timestamp.json"] = timestamp;
}

// Serves the scratch folder's "servers": URL/metadata/NAME from the
// folder of that URL, a manifest from the fileset's place.
class SFolderFetcher : public SSignatureFetcher {
 public:
  // Maps a repository base URL to the scratch folder that plays its server.
  std::map<std::string, std::string> folders;  // URL -> folder
  // Served for every archive not listed in `manifests`; the loop writes it to disc/APP.sig as
  // well.
  std::string manifest;                        // every fileset's, unless named
  // Keyed by the archive identifier after '#' in the source, e.g. "EXTRA-1.5".
  std::map<std::string, std::string> manifests;  // archive -> text
  std::string patchManifest;  // every fileset's STEM.psig; empty: none
  // Each metadata URL and each patch-manifest request in order; the tests read it to show that a
  // damaged pin stops the run before any request, and whether STEM.psig was asked for.
  std::vector<std::string> asked;

  // Records "psig ARCHIVE" and serves the one patch manifest; an empty one answers false, the
  // repository having none.
  bool FetchPatchSignature(const SRunState&, const SString&, const SString& archive,
                           std::string* out) override {
    asked.push_back(std::string("psig ") + archive.c_str());
    *out = patchManifest;
    return !out->empty();
  }

  // Not recorded in `asked`; a named manifest wins over the default one.
  bool FetchSignature(const SRunState&, const SString&, const SString& archive,
                      std::string* out) override {
    auto named = manifests.find(archive.c_str());
    *out = named != manifests.end() ? named->second : manifest;
    return !out->empty();
  }
  // A file under a known base is read from that base's folder; any other URL, or a file not in the
  // folder, answers kMissing, which TakeRelease reads as "no next root" in its rotation loop and
  // as a missing file elsewhere.
  Got FetchMetadata(const SRunState&, const SString& url, std::string* text, SString* why) override {
    asked.push_back(url.c_str());
    const std::string whole = url.c_str();
    for (const auto& [base, folder] : folders) {
      if (whole.rfind(base + "metadata/", 0) != 0) continue;
      // Nine is the length of "metadata/": base + "metadata/2.root.json" maps to folder +
      // "/2.root.json".
      const std::string path = folder + "/" + whole.substr(base.size() + 9);
      // Breaking out rather than trying another base: the two base URLs share no prefix, so no
      // other entry could match.
      if (!testutil::FileExists(path)) break;
      *text = testutil::ReadFile(path);
      return Got::kFile;
    }
    *why = SString("404 for ") + url;
    return Got::kMissing;
  }
};

// Each test runs against its own scratch folder, holding the registry file, the pin folder
// "Trust", a publisher key pair and three packed archives with their signed manifests.
class ReleaseCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    // The registry and the pin folder are pointed into the scratch folder so no run touches the
    // machine's own state.
    SetRegistryPathForTesting(SString(m_dir.Join("inet_registry").c_str()));
    SetReleasePinFolderForTesting(SString(m_dir.Join("Trust").c_str()));
    ASSERT_EQ(RunTool({"keygen", m_dir.Join("publisher")}).status, 0);
    m_key = testutil::ReadFile(m_dir.Join("publisher.pub"));
    while (!m_key.empty() && m_key.back() == '\n') m_key.pop_back();
    m_dir.WriteFile("stage/App/readme.txt", "read me\n");
    m_dir.WriteFile("extra/App/extra.txt", "more\n");
    m_dir.WriteFile("other/Other/other.txt", "other\n");
    // The disc: the description's folder with the archives beside it.
    m_disc = m_dir.MakeDir("disc");
    Pack("stage/App", "disc/APP.pka", "APP", "App");
    Pack("extra/App", "disc/EXTRA.pka", "EXTRA", "Extra");
    Pack("other/Other", "disc/OTHER.pka", "OTHER", "Other");
    // Sequences 10 and 11 of the same archive: a release naming sequence 10 must refuse the
    // manifest of 11.
    m_sig10 = SignArchive("disc/APP.pka", 10, "App");
    m_sig11 = SignArchive("disc/APP.pka", 11, "App");
    // The same manifest signed again: other bytes (a disc's manifest is
    // signed on its own), the same release.
    m_sig10Again = SignArchive("disc/APP.pka", 10, "App");
    // Each signing writes STEM.sig beside the archive, so disc/APP.sig ends up holding the last
    // APP manifest signed; the loop rewrites it per row.
    m_extraSig = SignArchive("disc/EXTRA.pka", 10, "App");
    // EXTRA is signed as a fileset of product App, OTHER as one of product Other.
    m_otherSig = SignArchive("disc/OTHER.pka", 10, "Other");
  }
  // Clears the redirections SetUp made.
  void TearDown() override {
    SetRegistryPathForTesting(SString());
    SetReleasePinFolderForTesting(SString());
  }

  void Pack(const std::string& folder, const std::string& archive, const std::string& code,
            const std::string& name) {
    ASSERT_EQ(RunTool({"pack", m_dir.Join(folder), "-o", m_dir.Join(archive), "--code", code,
                       "--name", name, "--version", "1.5"})
                  .status,
              0);
  }
  // Signs the archive as a fileset of the product `product`; answers the
  // manifest's text.
  std::string SignArchive(const std::string& archive, int sequence, const std::string& product) {
    EXPECT_EQ(RunTool({"sign", "--key", m_dir.Join("publisher.key"), "--sequence",
                       std::to_string(sequence), "--product-name", product, "--publisher",
                       "Example Ltd", m_dir.Join(archive)})
                  .status,
              0);
    std::string stem = archive.substr(0, archive.size() - 4);
    return testutil::ReadFile(m_dir.Join(stem + ".sig"));
  }

  // A state offering APP (and `extra`: EXTRA too) of product "App", from
  // the disc or served by `sources` (static repositories, "URL#ARCHIVE").
  void Offer(SRunState* state, bool served, const std::string& sources, bool extra) {
    state->mode = kModeInstall;
    state->product.code = "APP";
    state->product.name = "App";
    state->product.installName = "App";
    state->product.publisher = "Example Ltd";
    state->product.pubkey = m_key.c_str();
    // Only a disc run names a description; LocalMetadataFolder then takes its parent, "disc", and
    // looks in "disc/metadata".
    if (!served) state->descriptionFile = SFileSpec(SString(m_dir.Join("disc/APP.desc").c_str()));
    for (const char* code : {"APP", "EXTRA"}) {
      if (std::string(code) == "EXTRA" && !extra) continue;
      SOfferedFileset offered;
      offered.fileset = std::make_unique<SFileSet>();
      const std::string archive = m_dir.Join(std::string("disc/") + code + ".pka");
      ASSERT_TRUE(offered.fileset->ReadArchiveFileSet(SString(archive.c_str())));
      // On the disc the source is the archive's file URL, which sends SourcesOf down its local
      // branch.
      offered.source = served ? SString(sources.c_str())
                              : SUrl::FromFilePath(SString(archive.c_str())).Text();
      // EXTRA is always served from kServer alone as "EXTRA-1.5", whatever `sources` says for APP.
      if (served && std::string(code) == "EXTRA") offered.source = SString(kServer) + "#EXTRA-1.5";
      state->filesets.push_back(std::move(offered));
    }
  }

  // `folder` is relative to the scratch folder.
  void WriteFiles(const std::string& folder, const SFiles& files) {
    for (const auto& [name, text] : files) m_dir.WriteFile(folder + "/" + name, text);
  }
  // The raw pin file, or empty when there is none, so a refusal can be checked to leave its bytes
  // unchanged.
  std::string PinText() {
    const std::string path = m_dir.Join("Trust/APP");
    return testutil::FileExists(path) ? testutil::ReadFile(path) : std::string();
  }

  testutil::ScratchDir m_dir;
  std::string m_key, m_disc;
  std::string m_sig10, m_sig10Again, m_sig11, m_extraSig, m_otherSig;
};

// What a row changes from the good release: version 1 of the root (keys
// root[0..2]), a release naming APP's manifest of sequence 10, the
// product pinned to that root, served by one static repository.
struct SAttack {
  // Shown through SCOPED_TRACE, so a failing expectation names its row.
  const char* name;
  // Sets the pin (empty root: not pinned), the description's root, what
  // the repositories hold, which manifest is served; `served` false: the
  // release lies on the disc.
  std::function<void(SFiles* server, SFiles* mirror, SReleasePin* pin, SRunState* state,
                     SFolderFetcher* fetcher)>
      change;
  // False puts the row's server files into disc/metadata and offers the archives from the disc.
  bool served = true;
  bool mirrors = false;  // the fileset names the mirror first, then the server
  bool extra = false;    // EXTRA is offered too
  // The text the user is shown (empty: the run goes on).
  std::function<SString()> error;
  // After a run that went on: the pinned root's version and timestamp floor.
  int64_t pinnedRoot = 0;
  int64_t timestampFloor = 0;
};

// Each row starts from a pinned root 1 with floors {1, 1, 1}, APP sequence 3 in the registry and
// the good manifest served, applies its change, runs the check and compares the result with the
// row's expected text or recorded pin.
TEST_F(ReleaseCheckTest, RefusesEachAttackBeforeAnythingIsShownOrPlaced) {
  const SKeys& k = Keys();
  // Version 1 listing root[0..2], signed by two of them, which meets its threshold of 2.
  const std::string root1 = RootText(1, 0, k.targets, k.timestamp, {k.root[0], k.root[1]});
  const std::string good10 = m_sig10;
  auto target = [&](const std::string& text) {
    // Matches what ReleaseNamesManifest derives for the source "#APP-1.5": "archives/" + "APP-1.5"
    // + ".sig".
    return ManifestTarget("archives/APP-1.5.sig", text);
  };
  auto release = [&](SFiles* files, const SReleaseFiles& r,
                     std::vector<pkatool::STargetEntry> targets) {
    AddRelease(r, targets, files);
  };
  // One day in the past; MetadataTimeText turns it into the time the stale message names.
  const int64_t expired = Now() - kDay;
  // Returns a function rather than a text, as SAttack::error is a std::function whose null value
  // means the run goes on.
  auto stale = [expired](const char* name) {
    return [name, expired] {
      return SString::Substitute(SString(kStrReleaseMetadataStale), SString(name),
                                 SString(MetadataTimeText(expired).c_str()));
    };
  };
  auto text = [](int id, const char* a1, const char* a2 = "") {
    return [id, a1, a2] { return SString::Substitute(SString(id), SString(a1), SString(a2)); };
  };
  const std::vector<SAttack> attacks = {
      {"the good release goes on and raises the floors",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {
         SReleaseFiles r;
         // Timestamp version 4 passes the floor 1 and raises it: the row expects root 1 pinned
         // with timestamp floor 4.
         r.timestampVersion = 4;
         release(s, r, {target(good10)});
       },
       true, false, false, nullptr, 1, 4},
      {"freeze: an expired timestamp from the server",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {
         SReleaseFiles r;
         // Only the expiry is stale; versions and signatures are good, so the freeze is what
         // refuses it.
         r.timestampExpires = expired;
         release(s, r, {target(good10)});
       },
       true, false, false, stale("timestamp.json")},
      {"mix-and-match: the manifest of another release",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher* f) {
         release(s, SReleaseFiles(), {target(good10)});
         // The release names sequence 10 while the repository serves 11, so the served bytes match
         // no target.
         f->manifest = m_sig11;
       },
       true, false, false, text(kStrReleaseNotNamed, "App")},
      {"mix-and-match: the release's manifest under another archive's name",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {
         // The same bytes named under "archives/APP-1.4.sig": the path compared is
         // "archives/APP-1.5.sig", so nothing matches.
         release(s, SReleaseFiles(), {ManifestTarget("archives/APP-1.4.sig", good10)});
       },
       true, false, false, text(kStrReleaseNotNamed, "App")},
      {"an extraneous fileset the release does not name",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher* f) {
         release(s, SReleaseFiles(), {target(good10)});
         // EXTRA gets its own signed manifest, but the targets name only APP's, so the refusal
         // names Extra.
         f->manifests["EXTRA-1.5"] = m_extraSig;
       },
       true, false, true, text(kStrReleaseNotNamed, "Extra")},
      {"rollback of the timestamp",
       [&](SFiles* s, SFiles*, SReleasePin* p, SRunState*, SFolderFetcher*) {
         // Floors are timestamp, snapshot, targets in that order: the timestamp at version 3 falls
         // below 5.
         p->floors = {5, 1, 1};
         SReleaseFiles r;
         r.timestampVersion = 3;
         release(s, r, {target(good10)});
       },
       true, false, false, text(kStrReleaseMetadataRollback, "timestamp.json", "5")},
      {"rollback of the snapshot",
       [&](SFiles* s, SFiles*, SReleasePin* p, SRunState*, SFolderFetcher*) {
         p->floors = {5, 5, 1};
         SReleaseFiles r;
         // The timestamp at 6 passes its floor of 5, so the snapshot at 3 is the first file to
         // fall below.
         r.timestampVersion = 6;
         r.snapshotVersion = 3;
         release(s, r, {target(good10)});
       },
       true, false, false, text(kStrReleaseMetadataRollback, "snapshot.json", "5")},
      {"rollback of the targets",
       [&](SFiles* s, SFiles*, SReleasePin* p, SRunState*, SFolderFetcher*) {
         p->floors = {5, 5, 5};
         SReleaseFiles r;
         r.timestampVersion = 6;
         r.snapshotVersion = 6;
         r.targetsVersion = 3;
         release(s, r, {target(good10)});
       },
       true, false, false, text(kStrReleaseMetadataRollback, "targets.json", "5")},
      {"fast-forward recovery: a new root replaces a leaked timestamp key",
       [&](SFiles* s, SFiles*, SReleasePin* p, SRunState*, SFolderFetcher*) {
         // Floors far above anything served; the row still expects a pass with the timestamp floor
         // back at 1, so a root that replaces the timestamp key lets the new key's lower versions
         // through.
         p->floors = {1000000, 1000000, 1};
         (*s)["2.root.json"] = RootText(2, 0, k.targets, k.newTimestamp, {k.root[0], k.root[1]});
         SReleaseFiles r;
         r.timestampKey = k.newTimestamp;
         release(s, r, {target(good10)});
       },
       true, false, false, nullptr, 2, 1},
      {"root 2 signed by one old root key only",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {
         (*s)["2.root.json"] = RootText(2, 1, k.targets, k.timestamp, {k.root[1], k.root[3]});
         release(s, SReleaseFiles(), {target(good10)});
       },
       true, false, false, text(kStrReleaseMetadataUnsigned, "2.root.json")},
      {"a client that missed two rotations catches up",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {
         (*s)["2.root.json"] = RootText(2, 1, k.targets, k.timestamp, {k.root[0], k.root[1], k.root[2], k.root[3]});
         (*s)["3.root.json"] = RootText(3, 1, k.newTargets, k.timestamp, {k.root[1], k.root[2], k.root[3]});
         SReleaseFiles r;
         r.targetsKey = k.newTargets;
         release(s, r, {target(good10)});
       },
       true, false, false, nullptr, 3, 1},
      {"a revoked targets key",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {
         (*s)["2.root.json"] = RootText(2, 0, k.newTargets, k.timestamp, {k.root[0], k.root[1]});
         release(s, SReleaseFiles(), {target(good10)});
       },
       true, false, false, text(kStrReleaseMetadataUnsigned, "targets.json")},
      {"the description's root hash is not the release's root",
       [&](SFiles* s, SFiles*, SReleasePin* p, SRunState* st, SFolderFetcher*) {
         *p = SReleasePin();
         (*s)["1.root.json"] = RootText(1, 1, k.targets, k.timestamp, {k.root[1], k.root[2]});
         st->product.rootVersion = 1;
         st->product.rootSha256 = Sha256Hex(root1);
         release(s, SReleaseFiles(), {target(good10)});
       },
       true, false, false, text(kStrReleaseRootDiffers, "1.root.json")},
      {"the first install takes the root the description names",
       [&](SFiles* s, SFiles*, SReleasePin* p, SRunState* st, SFolderFetcher*) {
         *p = SReleasePin();
         (*s)["1.root.json"] = root1;
         st->product.rootVersion = 1;
         st->product.rootSha256 = Sha256Hex(root1);
         release(s, SReleaseFiles(), {target(good10)});
       },
       true, false, false, nullptr, 0, 0},
      {"wrong software: the manifest of another product",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher* f) {
         // The release names OTHER's manifest too, and it is served for APP; the expected text is
         // the signature refusal, not the naming one.
         release(s, SReleaseFiles(), {target(good10), ManifestTarget("archives/OTHER-1.5.sig", m_otherSig)});
         f->manifest = m_otherSig;
       },
       true, false, false, text(kStrSignatureInvalid, "App")},
      {"a fetched list cannot drop the pin: the server has no metadata",
       [&](SFiles*, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {},
       true, false, false,
       [] {
         return SString::Substitute(SString(kStrReleaseMetadataMissing), SString("timestamp.json"),
                                    SString("404 for ") + kServer + "metadata/timestamp.json");
       }},
      {"a stale mirror is passed over for the next repository",
       [&](SFiles* s, SFiles* m, SReleasePin*, SRunState*, SFolderFetcher*) {
         // The mirror, asked first, is stale; its refusal is logged and the server's good release
         // is taken.
         SReleaseFiles r;
         r.timestampExpires = Now() - kDay;
         release(m, r, {target(good10)});
         release(s, SReleaseFiles(), {target(good10)});
       },
       true, true, false, nullptr, 1, 1},
      {"every repository failing is an error, never no update",
       [&](SFiles* s, SFiles* m, SReleasePin* p, SRunState*, SFolderFetcher*) {
         // Both fail, the mirror for expiry and the server for rollback; only the last source's
         // error survives in `error`, wrapped with the count 2.
         p->floors = {5, 1, 1};
         SReleaseFiles r;
         r.timestampExpires = Now() - kDay;
         release(m, r, {target(good10)});
         SReleaseFiles old;
         old.timestampVersion = 3;
         release(s, old, {target(good10)});
       },
       true, true, false,
       [] {
         return SString::Substitute(
             SString(kStrAllRepositoriesFailed), SString("2"),
             SString::Substitute(SString(kStrReleaseMetadataRollback), SString("timestamp.json"),
                                 SString("5")));
       }},
      {"a disc made long ago still installs: its expiry is not applied",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher*) {
         SReleaseFiles r;
         // Sixty days expired, but a disc's metadata is checked at time 0, so expiry does not
         // refuse it.
         r.timestampExpires = Now() - 60 * kDay;
         release(s, r, {ManifestTarget("archives/APP-1.5.sig", good10)});
       },
       false, false, false, nullptr, 1, 1},
      {"a disc's own manifest of the release's fileset, version and sequence",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher* f) {
         release(s, SReleaseFiles(), {target(good10)});
         // On a disc only the code, version and sequence are compared, so the separately signed
         // sequence 10 passes.
         f->manifest = m_sig10Again;
       },
       false, false, false, nullptr, 1, 1},
      {"mix-and-match on a disc: the manifest of another release",
       [&](SFiles* s, SFiles*, SReleasePin*, SRunState*, SFolderFetcher* f) {
         release(s, SReleaseFiles(), {target(good10)});
         // Sequence 11 against the named 10 fails on a disc as well.
         f->manifest = m_sig11;
       },
       false, false, false, text(kStrReleaseNotNamed, "App")},
      {"a disc cannot roll this computer back",
       [&](SFiles* s, SFiles*, SReleasePin* p, SRunState*, SFolderFetcher*) {
         // The floors hold on a disc too: version 1 falls below the timestamp floor 5.
         p->floors = {5, 1, 1};
         release(s, SReleaseFiles(), {target(good10)});
       },
       false, false, false, text(kStrReleaseMetadataRollback, "timestamp.json", "5")},
  };
  for (const SAttack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    SetReleasePinFolderForTesting(SString(m_dir.Join("Trust").c_str()));
    // Each row starts without a pin or registry file, so nothing one row records reaches the next.
    std::remove(m_dir.Join("Trust/APP").c_str());
    std::remove(m_dir.Join("inet_registry").c_str());
    // A folder per row, numbered by the row's index, so one row's files never serve another.
    const std::string serverFolder = m_dir.Join(std::string("server-") + std::to_string(&attack - attacks.data()));
    const std::string mirrorFolder = serverFolder + "-mirror";
    SFiles server, mirror;
    SReleasePin pin;
    pin.rootText = root1;
    pin.floors = {1, 1, 1};
    SRunState state;
    SFolderFetcher fetcher;
    // The good manifest by default; a row's change may replace it.
    fetcher.manifest = good10;
    const std::string sources = attack.mirrors
                                    ? std::string(kMirror) + "#APP-1.5 " + kServer + "#APP-1.5"
                                    : std::string(kServer) + "#APP-1.5";
    Offer(&state, attack.served, sources, attack.extra);
    attack.change(&server, &mirror, &pin, &state, &fetcher);
    // On the disc the manifests lie beside their archives.
    m_dir.WriteFile("disc/APP.sig", fetcher.manifest);
    m_dir.WriteFile("disc/EXTRA.sig", m_extraSig);
    // The disc's metadata lies beside its description.
    const std::string discMetadata = m_dir.Join("disc/metadata");
    // Removed with its contents, so a disc row sees only the files it writes.
    SFileSpec(SString(discMetadata.c_str())).Delete(true);
    // Server files go to disc/metadata for a disc row; substr drops the scratch path and its
    // separator to make the path relative.
    WriteFiles(attack.served ? serverFolder.substr(m_dir.path().size() + 1) : "disc/metadata", server);
    WriteFiles(mirrorFolder.substr(m_dir.path().size() + 1), mirror);
    fetcher.folders[kServer] = serverFolder;
    fetcher.folders[kMirror] = mirrorFolder;
    // An empty root text is what the first-install rows set: no pin file is written for them.
    if (!pin.rootText.empty()) {
      ASSERT_TRUE(SaveReleasePin("APP", pin));
    }
    const std::string pinBefore = PinText();
    ASSERT_TRUE(OpenRegistry(true));
    // APP at sequence 3 before every row; the registry's bytes are then required to stay
    // unchanged, refusal or not.
    ASSERT_TRUE(SetSequence("APP", 3));
    ASSERT_TRUE(CloseRegistry());
    const std::string registryBefore = testutil::ReadFile(m_dir.Join("inet_registry"));

    const SResult result = VerifyOfferedFilesets(state, fetcher);

    EXPECT_EQ(testutil::ReadFile(m_dir.Join("inet_registry")), registryBefore);
    if (attack.error) {
      EXPECT_FALSE(result.ok()) << "refused";
      // A result that is ok has no error to compare, so the rest of the row is skipped.
      if (result.ok()) continue;
      EXPECT_EQ(result.error(), attack.error());
      EXPECT_EQ(PinText(), pinBefore) << "a refusal leaves the pin as it was";
      // A refused run attaches no manifest to any offered fileset.
      for (const SOfferedFileset& offered : state.filesets) EXPECT_EQ(offered.manifest, nullptr);
      continue;
    }
    EXPECT_TRUE(result.ok()) << result.error().c_str();
    EXPECT_NE(state.release, nullptr);
    // Skipped so the pin checks below never read a release that is not there.
    if (!result.ok() || !state.release) continue;
    EXPECT_TRUE(state.releaseVerified);
    for (const SOfferedFileset& offered : state.filesets) EXPECT_NE(offered.manifest, nullptr);
    if (attack.pinnedRoot == 0) {
      // A first install pins nothing until its pass has installed.
      EXPECT_EQ(PinText(), std::string());
      // The pin appears only once RecordReleasePin runs, as after an install.
      RecordReleasePin(state);
      SReleasePin recorded;
      ASSERT_EQ(LoadReleasePin("APP", &recorded), SPinLookup::kPinned);
      EXPECT_EQ(recorded.rootText, root1);
      continue;
    }
    SReleasePin recorded;
    ASSERT_EQ(LoadReleasePin("APP", &recorded), SPinLookup::kPinned);
    // The pinned root text is loaded to read its version, as the pin stores the text itself.
    SReleaseTrust trusted;
    ASSERT_TRUE(trusted.LoadTrustedRoot(recorded.rootText));
    EXPECT_EQ(trusted.root().version, attack.pinnedRoot);
    EXPECT_EQ(recorded.floors.timestamp, attack.timestampFloor);
  }
}

// An update of an installed fileset asks for the manifest with the
// release's patches first and takes it only when it passes every check the
// other one must pass, the release naming it as STEM.psig; otherwise the
// log says why and the manifest without patches is taken, so that whole
// files are installed.
TEST_F(ReleaseCheckTest, AnUpdateTakesTheManifestWithPatchesOnlyWhenItPasses) {
  const SKeys& k = Keys();
  const std::string root1 = RootText(1, 0, k.targets, k.timestamp, {k.root[0], k.root[1]});
  // STEM.psig: the manifest of sequence 10 with a patch line, signed by the
  // publisher's key or another.
  auto withPatches = [&](const std::string& keyFile) {
    SSignedManifest manifest;
    uint8_t signature[kSignatureSize];
    size_t signedLength = 0;
    EXPECT_TRUE(ParseSignedManifest(m_sig10, &manifest, signature, &signedLength));
    SSignedPatch patch;
    patch.pathKey = "/App/readme.txt";
    const SSignedFile* file = manifest.Find(patch.pathKey);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return std::string();
    std::memcpy(patch.targetHash, file->dataHash, kSha256Size);
    // Base and patch hashes of short literal texts; only the patch entry's presence is checked,
    // not its content.
    EXPECT_TRUE(Sha256("old", 3, patch.baseHash));
    EXPECT_TRUE(Sha256("patch", 5, patch.patchHash));
    patch.patchLength = 5;
    manifest.patches.push_back(patch);
    const std::string body = SignedManifestBody(manifest);
    SPublicKey signer;
    EXPECT_TRUE(pkatool::SignMessage(testutil::ReadFile(m_dir.Join(keyFile)),
                                     reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                     signature, &signer));
    return SignedManifestText(manifest, signature);
  };
  ASSERT_EQ(RunTool({"keygen", m_dir.Join("stranger")}).status, 0);
  const std::string psig = withPatches("publisher.key");
  const std::string strangers = withPatches("stranger.key");
  // Confirms the manifest text carries a patch line, so a passing case really receives patches.
  ASSERT_NE(psig.find("\npatch "), std::string::npos);
  // The prefix of the log line written when the manifest with patches is passed over.
  const std::string refusedLine = "the manifest with patches of APP is not used: ";
  struct Case {
    const char* what;
    bool installed;           // the fileset was installed before
    std::string served;       // the STEM.psig the repository has
    bool named;               // the release names it
    bool patches;             // the manifest taken has the patches
    std::string logged;       // a line of the log (empty: no refusal)
  };
  const Case cases[] = {
      {"an update whose release names the manifest with patches", true, psig, true, true, ""},
      {"a manifest with patches the release does not name", true, psig, false, false,
       refusedLine + SString::Substitute(SString(kStrReleaseNotNamed), SString("App")).c_str()},
      {"a manifest with patches signed by another key", true, strangers, true, false,
       refusedLine + SString::Substitute(SString(kStrSignatureInvalid), SString("App")).c_str()},
      {"a repository without a manifest with patches", true, "", false, false,
       refusedLine + "the repository has none"},
      {"a first install does not ask for it", false, psig, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(m_dir.Join("inet_registry").c_str());
    std::remove(m_dir.Join("Trust/APP").c_str());
    const std::string folder = m_dir.Join(std::string("patch-server-") +
                                          std::to_string(&c - cases));
    SFiles server;
    std::vector<pkatool::STargetEntry> targets = {ManifestTarget("archives/APP-1.5.sig", m_sig10)};
    // Named as ".psig" only when the case says so, matching the extension ReleaseNamesManifest is
    // given for it.
    if (c.named) targets.push_back(ManifestTarget("archives/APP-1.5.psig", c.served));
    AddRelease(SReleaseFiles(), targets, &server);
    WriteFiles(folder.substr(m_dir.path().size() + 1), server);
    SReleasePin pin;
    pin.rootText = root1;
    pin.floors = {1, 1, 1};
    ASSERT_TRUE(SaveReleasePin("APP", pin));
    // A registry entry for APP marks the fileset installed, which makes the run an update; only
    // then is STEM.psig asked for.
    if (c.installed) {
      ASSERT_TRUE(OpenRegistry(true));
      ASSERT_TRUE(SetSequence("APP", 3));
      ASSERT_TRUE(CloseRegistry());
    }
    SRunState state;
    SFolderFetcher fetcher;
    fetcher.manifest = m_sig10;
    fetcher.patchManifest = c.served;
    fetcher.folders[kServer] = folder;
    Offer(&state, true, std::string(kServer) + "#APP-1.5", false);
    state.mode = kModeUpdate;
    const std::string log = m_dir.Join(std::string("run-") + std::to_string(&c - cases) + ".log");
    // The log is opened per case so its text can be searched for the refusal line.
    ASSERT_TRUE(OpenRunLog(SString(log.c_str())));
    const SResult result = VerifyOfferedFilesets(state, fetcher);
    CloseRunLog();
    ASSERT_TRUE(result.ok()) << result.error().c_str();
    ASSERT_NE(state.filesets[0].manifest, nullptr);
    // One patch when the manifest with patches was taken, none when the plain one was.
    EXPECT_EQ(state.filesets[0].manifest->patches.size(), c.patches ? 1u : 0u);
    const std::string logged = testutil::ReadFile(log);
    if (c.logged.empty()) {
      EXPECT_EQ(logged.find(refusedLine), std::string::npos) << logged;
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    const bool asked = std::find(fetcher.asked.begin(), fetcher.asked.end(), "psig APP-1.5") !=
                       fetcher.asked.end();
    // The patch manifest is requested exactly in the installed cases.
    EXPECT_EQ(asked, c.installed);
  }
}

// The pin is the installer's own state: private, never read through a
// link or from another's file, and what cannot be read holds the product
// (the run is refused) instead of unpinning it.
TEST_F(ReleaseCheckTest, ThePinIsPrivateAndWhatCannotBeReadHoldsTheProduct) {
  const std::string folder = m_dir.Join("Trust");
  SReleasePin pin;
  pin.rootText = "{\"signed\": {}}\n";
  pin.floors = {7, 8, 9};
  ASSERT_TRUE(SaveReleasePin("APP", pin));
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // The pin folder is private to its owner, and below each pin file.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder + "/APP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  SReleasePin read;
  ASSERT_EQ(LoadReleasePin("APP", &read), SPinLookup::kPinned);
  EXPECT_EQ(read.rootText, pin.rootText);
  EXPECT_EQ(read.floors.timestamp, 7);
  EXPECT_EQ(read.floors.snapshot, 8);
  EXPECT_EQ(read.floors.targets, 9);
  // A code reaching out of the pin folder is refused when saving and reads as no pin when loading.
  EXPECT_FALSE(SaveReleasePin("../APP", pin));
  EXPECT_EQ(LoadReleasePin("../APP", &read), SPinLookup::kNone);
  EXPECT_EQ(LoadReleasePin("NEVER", &read), SPinLookup::kNone);

  // A valid pin outside the pin folder, used as a link target and as the text of the file made
  // writable by others.
  const std::string elsewhere = m_dir.WriteFile("elsewhere", testutil::ReadFile(folder + "/APP"));
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a pin", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), (folder + "/APP").c_str()), 0); }},
      {"a file others may write", [&] {
         m_dir.WriteFile("Trust/APP", testutil::ReadFile(elsewhere));
         ASSERT_EQ(chmod((folder + "/APP").c_str(), 0666), 0);
       }},
      {"a damaged pin", [&] { m_dir.WriteFile("Trust/APP", "orva-release-pin 1\nfloors 1 x 3\n{}"); }},
      {"a folder", [&] { ASSERT_EQ(mkdir((folder + "/APP").c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Delete(true) removes a planted folder, std::remove a file or link, so each case starts from
    // nothing.
    SFileSpec(SString((folder + "/APP").c_str())).Delete(true);
    std::remove((folder + "/APP").c_str());
    c.plant();
    // Every planted case loads as damaged, not as absent, so the product stays held.
    EXPECT_EQ(LoadReleasePin("APP", &read), SPinLookup::kDamaged);
    SRunState state;
    Offer(&state, true, std::string(kServer) + "#APP-1.5", false);
    SFolderFetcher fetcher;
    fetcher.manifest = m_sig10;
    const SResult result = VerifyOfferedFilesets(state, fetcher);
    EXPECT_EQ(result.error(), SString::Substitute(SString(kStrReleasePinUnreadable), "App"));
    // The refusal comes before any metadata or manifest request.
    EXPECT_TRUE(fetcher.asked.empty());
  }
  // Recording again puts a pin in place of a link, never through it.
  SFileSpec(SString((folder + "/APP").c_str())).Delete(true);
  ASSERT_EQ(symlink(elsewhere.c_str(), (folder + "/APP").c_str()), 0);
  const std::string before = testutil::ReadFile(elsewhere);
  pin.floors = {10, 10, 10};
  ASSERT_TRUE(SaveReleasePin("APP", pin));
  // Saving over a link leaves the link's target untouched and puts a real pin in its place.
  EXPECT_EQ(testutil::ReadFile(elsewhere), before);
  ASSERT_EQ(LoadReleasePin("APP", &read), SPinLookup::kPinned);
  EXPECT_EQ(read.floors.timestamp, 10);
}

}  // namespace
