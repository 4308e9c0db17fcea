// pkatool root, metadata, timestamp and verify-metadata: the signed release
// metadata of a release folder (app/trust/release_metadata.h), kept in its
// "metadata" folder beside "archives" and "products".
//
// Every file is checked with the installer's own verifier before it is
// written, so a key that is not the role's, too few root keys or a version
// out of order never reach the server.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/trust/release_metadata.h"
#include "app/trust/release_trust.h"
#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "install/signed_manifest.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/metadata_commands.h"
#include "tools/pkatool/metadata_writer.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/release_files.h"
#include "tools/pkatool/signing.h"
#include "string_ids.h"

namespace pkatool {
namespace {

// Seconds in a day. ParseExpiry multiplies a "d" count by this and an "h" count by a 24th of it
// (3600).
constexpr int64_t kDaySeconds = 86400;

// The length is passed explicitly, so the SString takes size() bytes of the text rather than
// stopping at a terminating NUL.
SString ToSString(const std::string& text) {
  return SString(text.c_str(), static_cast<int>(text.size()));
}

// Decimal text of a value, for the arguments of Say and Substitute: 12 gives "12".
SString Number(int64_t value) { return ToSString(std::to_string(value)); }

// A separator is added only when `folder` does not already end in one: "a/" and "b" give "a/b",
// while "a" and "b" give "a", kPathSeparator, "b". An empty folder gives the separator followed by
// the name.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

// The release folder's metadata folder.
std::string MetadataFolder(const std::string& releaseFolder) {
  // The release folder is made absolute first, so the result does not depend on how the argument
  // was written relative to the working directory.
  return JoinPath(AbsoluteArgumentPath(releaseFolder).c_str(), "metadata");
}

// A whole file of at most `limit` bytes; false when missing or larger.
bool ReadLimitedFile(const std::string& path, size_t limit, std::string* out) {
  // The length is checked before anything is allocated, so a file over `limit` is refused without
  // being read. A negative length, which is what Length reports when it fails, is refused too.
  SFileStream stream;
  if (!stream.Open(ToSString(path), SFileStream::kRead)) return false;
  const int64_t length = stream.Length();
  if (length < 0 || static_cast<uint64_t>(length) > limit) return false;
  out->assign(static_cast<size_t>(length), '\0');
  // An empty file succeeds without calling Read. On a failed read, `out` is left sized to the
  // file's length.
  return length == 0 || stream.Read(out->data(), length);
}

// Writes `bytes` beside `path` and puts the new file in its place in one
// step: a client reading the folder meanwhile sees the old file or the new.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::ostream& err) {
  // The && chain stops at the first step that fails. The ".new" file is then deleted whichever
  // step failed, including a failed Open. Close is checked, so a write error that only shows when
  // the file is flushed still fails the replacement.
  const std::string newPath = path + ".new";
  SFileStream stream;
  const bool ok = stream.Open(ToSString(newPath), SFileStream::kWrite) &&
                  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) &&
                  stream.Close() &&
                  file_system::SystemCalls().replaceWithNewFile(newPath.c_str(), path.c_str());
  if (!ok) {
    file_system::SystemCalls().deleteFile(newPath.c_str());
    Say(err, kStrCannotWrite, ToSString(path));
  }
  return ok;
}

// Parses the option's value, or `fallback` (for example "365d") when it is absent, relative to
// `now`. On failure it names the command and the rejected text; callers turn that into kExitUsage.
bool ExpiryOption(const ParsedArgs& args, const char* command, const std::string& option,
                  const std::string& fallback, int64_t now, int64_t* expires, std::ostream& err) {
  const std::string text = args.Value(option, fallback);
  if (ParseExpiry(text, now, expires)) return true;
  Say(err, kStrPkatoolBadExpiry, command, text.c_str());
  return false;
}

// Splits on commas and drops empty items: "a,,b," gives {"a","b"} and "" gives an empty list. When
// no comma is left, substr's npos length takes the rest of the text.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// The keys a comma-separated option names.
bool ReadKeyList(const std::string& list, std::vector<SMetadataKey>* keys, std::ostream& err) {
  // Keys are appended in list order, and the first key that cannot be read stops the whole list.
  // An empty list succeeds and adds no keys.
  for (const std::string& path : SplitList(list)) {
    SMetadataKey key;
    const SString absolute = AbsoluteArgumentPath(path);
    if (!ReadMetadataKey(absolute, &key)) {
      // The message is chosen by name alone: a path longer than four characters that ends in
      // ".pub" is reported as a bad public key, and any other path as a bad private key.
      Say(err, path.size() > 4 && path.compare(path.size() - 4, 4, ".pub") == 0 ? kStrBadPublicKey
                                                                               : kStrBadPrivateKey,
          absolute);
      return false;
    }
    keys->push_back(key);
  }
  return true;
}

// The public halves, in the same order as `keys`.
std::vector<SPublicKey> PublicKeys(const std::vector<SMetadataKey>& keys) {
  std::vector<SPublicKey> out;
  for (const SMetadataKey& key : keys) out.push_back(key.publicKey);
  return out;
}

// A file of the metadata folder read without checking its signatures: only
// to learn the versions the next files follow.
bool ReadUnverified(const std::string& path, SSignedEnvelope* envelope) {
  // The size limit is applied before the envelope is parsed. No signature is checked, so the
  // versions read here are used only to number the next files.
  std::string text;
  return ReadLimitedFile(path, kMaxMetadataSize, &text) && ReadEnvelope(text, envelope);
}

// The role option of a root: its keys, threshold 1. Empty `option` value:
// `fallback` (the old root's role) is kept.
bool RoleOption(const ParsedArgs& args, const std::string& option, SRoleKeySet* role,
                std::vector<SMetadataKey>* all, std::ostream& err) {
  // An absent option leaves `role` as the caller set it. A present option that yields no keys,
  // such as ",", is an error. Otherwise the role takes these keys with threshold 1, and the keys
  // are also collected into `all`.
  if (!args.Has(option)) return true;
  std::vector<SMetadataKey> keys;
  if (!ReadKeyList(args.Value(option), &keys, err)) return false;
  if (keys.empty()) {
    Say(err, kStrPkatoolOptionNeedsValue, "root", option.c_str());
    return false;
  }
  role->keys = PublicKeys(keys);
  role->threshold = 1;
  all->insert(all->end(), keys.begin(), keys.end());
  return true;
}

// A role of a parsed root as the writer takes it.
SRoleKeySet KeySetOf(const SRootMetadata& root, SRole role) {
  // A keyid that the root's key map lacks is skipped, so the set can hold fewer keys than the role
  // lists. The threshold is copied unchanged.
  SRoleKeySet set;
  for (const std::string& keyid : root.Role(role).keyids) {
    auto key = root.keys.find(keyid);
    if (key != root.keys.end()) set.keys.push_back(key->second);
  }
  set.threshold = root.Role(role).threshold;
  return set;
}

// Reports the trust object's error and returns the failure status, so that callers can write
// `return Refused(...)`.
int Refused(const char* command, const SReleaseTrust& trust, std::ostream& err) {
  Say(err, kStrPkatoolMetadataRefused, command, trust.error());
  return kExitFailure;
}

int RunRootCommand(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  // The first positional is the action ("init" or "rotate"), and the second is the release folder.
  const std::vector<std::string> positionals = args.Positionals();
  const std::string& action = positionals[0];
  const bool rotate = action == "rotate";
  if (action != "init" && !rotate) {
    Say(err, kStrPkatoolRootAction);
    return kExitUsage;
  }
  // For init, the message names the first missing option, checked in the order --keys,
  // --targets-key, --timestamp-key.
  if (!rotate && (!args.Has("--keys") || !args.Has("--targets-key") || !args.Has("--timestamp-key"))) {
    Say(err, kStrPkatoolOptionRequired, "root init",
        !args.Has("--keys") ? "--keys" : !args.Has("--targets-key") ? "--targets-key" : "--timestamp-key");
    return kExitUsage;
  }
  if (rotate && !args.Has("--old-keys")) {
    Say(err, kStrPkatoolOptionRequired, "root rotate", "--old-keys");
    return kExitUsage;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  int64_t expires = 0;
  if (!ExpiryOption(args, "root", "--expires", "365d", now, &expires, err)) return kExitUsage;

  const std::string folder = MetadataFolder(positionals[1]);
  const std::string current = JoinPath(folder, "root.json");
  SReleaseTrust old;
  std::string oldText;
  if (rotate) {
    // A rotation starts from the current root.json, which must itself load as a trusted root.
    // Otherwise the command stops before any key is read.
    if (!ReadLimitedFile(current, kMaxMetadataSize, &oldText)) {
      Say(err, kStrPkatoolNoRoot, "root", ToSString(current));
      return kExitFailure;
    }
    if (!old.LoadTrustedRoot(oldText)) return Refused("root", old, err);
  }

  // The roles: the old root's unless an option names new keys.
  SRoleKeySet roles[kRoleCount];
  // Index 0 is the root role, and 1 to 3 are targets, snapshot and timestamp, matching the options
  // read below. For init the roles start empty.
  for (int i = 0; rotate && i < kRoleCount; ++i) roles[i] = KeySetOf(old.root(), static_cast<SRole>(i));
  std::vector<SMetadataKey> signers;
  // In a rotation, the old root keys sign the new root. New root keys named with --keys are
  // appended below, so the new root carries both sets of signatures.
  if (rotate && !ReadKeyList(args.Value("--old-keys"), &signers, err)) return kExitFailure;
  std::vector<SMetadataKey> newRootKeys;
  if (args.Has("--keys")) {
    if (!ReadKeyList(args.Value("--keys"), &newRootKeys, err)) return kExitFailure;
    roles[0].keys = PublicKeys(newRootKeys);
    roles[0].threshold = 1;
    signers.insert(signers.end(), newRootKeys.begin(), newRootKeys.end());
  }
  std::vector<SMetadataKey> roleKeys;  // listed, never signing a root
  if (!RoleOption(args, "--targets-key", &roles[1], &roleKeys, err) ||
      !RoleOption(args, "--snapshot-key", &roles[2], &roleKeys, err) ||
      !RoleOption(args, "--timestamp-key", &roles[3], &roleKeys, err)) {
    return kExitFailure;
  }
  // The snapshot is signed with the timestamp key unless it has its own:
  // both are the server's online keys.
  if (!rotate && !args.Has("--snapshot-key")) roles[2] = roles[3];
  // The threshold must lie between 1 and the root role's key count. For example, with an old
  // threshold of 2 and --keys naming one key, 2 > 1 is refused unless --threshold 1 is given. A
  // rotation with --threshold but no --keys is checked against the old root's keys.
  if (args.Has("--threshold") || args.Has("--keys")) {
    // A rotation that names new root keys keeps the old threshold unless
    // it names another.
    const std::string fallback = std::to_string(rotate ? old.root().Role(SRole::kRoot).threshold : 1);
    uint64_t threshold = 0;
    if (!ParseSequenceArgument(args.Value("--threshold", fallback), &threshold) || threshold < 1 ||
        threshold > roles[0].keys.size()) {
      Say(err, kStrPkatoolBadThreshold, "root", Number(static_cast<int64_t>(roles[0].keys.size())));
      return kExitUsage;
    }
    roles[0].threshold = static_cast<int64_t>(threshold);
  }

  // Root versions run 1, 2, 3 and so on: init writes 1, and each rotation writes the old version
  // plus one.
  const int64_t version = rotate ? old.root().version + 1 : 1;
  std::string text;
  if (!SignMetadata(RootBody(version, expires, roles), signers, &text)) {
    Say(err, kStrCannotSign, "root.json");
    return kExitFailure;
  }
  // What an installer that trusts the old root would make of the new one.
  SReleaseTrust check;
  // A rotation is accepted only if a trust object holding the old root takes the new text as its
  // next root. Init only has to load as a trusted root.
  if (rotate ? !(check.LoadTrustedRoot(oldText) && check.UpdateRoot(text))
             : !check.LoadTrustedRoot(text)) {
    return Refused("root", check, err);
  }
  // This check comes after signing and checking, but before any write, so a refused init leaves
  // the folder untouched.
  if (!rotate && SFileSpec(ToSString(current)).Exists()) {
    Say(err, kStrFileExists, ToSString(current));
    return kExitFailure;
  }
  // The result is not checked here; a folder that cannot be created shows up as a failure of the
  // first ReplaceFile.
  SFileSpec(ToSString(folder)).CreateFolder();
  // N.root.json is written before root.json, so root.json never names a version whose versioned
  // copy is missing. ReadCurrentRoot and verify-metadata look for those copies by number.
  const std::string versioned = JoinPath(folder, std::to_string(version) + ".root.json");
  if (!ReplaceFile(versioned, text, err) || !ReplaceFile(current, text, err) ||
      !FollowInStaticTree(positionals[1], err)) {
    return kExitFailure;
  }
  Say(out, kStrPkatoolMetadataWritten, ToSString(versioned), Number(version));
  return kExitOk;
}

// The files of the release the targets name: every signed manifest in
// "archives" (STEM.sig and STEM.psig) and every product manifest in
// "products".
// `pending` (see SignReleaseMetadata) takes the place of the folder's
// files under the same path.
bool CollectTargets(const char* command, const std::string& releaseFolder,
                    const std::vector<STargetEntry>& pending,
                    const STargetsMetadata* previous, uint64_t sequence,
                    std::vector<STargetEntry>* targets, std::ostream& err) {
  // For each kind, the names are the folder's listing plus the pending paths under that prefix.
  // Sorting and removing duplicates lists each file once, in name order, with archives before
  // products.
  const std::string root = AbsoluteArgumentPath(releaseFolder).c_str();
  for (const char* kind : {"archives", "products"}) {
    const bool archives = std::string(kind) == "archives";
    const std::string prefix = std::string(kind) + "/";
    std::vector<SString> listed;
    SFileSpec(ToSString(JoinPath(root, kind))).ListChildren(&listed);
    std::vector<std::string> names;
    for (const SString& name : listed) names.push_back(name.c_str());
    for (const STargetEntry& file : pending) {
      if (file.path.rfind(prefix, 0) == 0) names.push_back(file.path.substr(prefix.size()));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
      // A .psig (the manifest with the patches) is named as its .sig is, so
      // that an installer can refuse one the release does not name.
      const auto endsWith = [&name](const std::string& ending) {
        // The name must be longer than the ending, so a file called just ".sig" is skipped.
        return name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
      };
      if (archives ? !endsWith(".sig") && !endsWith(".psig") : !endsWith(".txt")) continue;
      STargetEntry entry;
      entry.path = prefix + name;
      const std::string path = JoinPath(JoinPath(root, kind), name);
      // A pending entry with the same path supplies the bytes instead of the file on disk.
      const auto ahead = std::find_if(pending.begin(), pending.end(),
                                      [&](const STargetEntry& file) { return file.path == entry.path; });
      if (ahead != pending.end()) {
        entry.bytes = ahead->bytes;
      } else if (!ReadLimitedFile(path, archives ? kMaxSignedManifestSize : kMaxMetadataSize,
                                  &entry.bytes)) {
        Say(err, kStrCannotRead, ToSString(path));
        return false;
      }
      entry.custom = SJsonValue::Object();
      if (archives) {
        SSignedManifest manifest;
        uint8_t signature[kSignatureSize];
        size_t signedLength = 0;
        // A signed manifest that does not parse fails the whole collection rather than being left
        // out of the targets.
        if (!ParseSignedManifest(entry.bytes, &manifest, signature, &signedLength)) {
          Say(err, kStrCannotRead, ToSString(path));
          return false;
        }
        // The manifest version goes into four bytes, most significant first, before being turned
        // into hex text. For example, 0x01050000 gives the bytes 01 05 00 00.
        const uint8_t word[4] = {static_cast<uint8_t>(manifest.version >> 24),
                                 static_cast<uint8_t>(manifest.version >> 16),
                                 static_cast<uint8_t>(manifest.version >> 8),
                                 static_cast<uint8_t>(manifest.version)};
        entry.custom.Set("fileset", SJsonValue::String(manifest.code));
        entry.custom.Set("version", SJsonValue::String(HexText(word, 4).c_str()));
        entry.custom.Set("sequence", SJsonValue::Integer(static_cast<int64_t>(manifest.sequence)));
      } else {
        // A product keeps its release sequence while its manifest stays the
        // same; a changed one takes the new sequence, which must be higher.
        const std::string code = name.substr(0, name.size() - 4);
        uint64_t productSequence = sequence;
        uint8_t digest[kSha256Size];
        Sha256(entry.bytes.data(), entry.bytes.size(), digest);
        // Only previous entries with the same path and an integer "sequence" are compared. With no
        // previous targets the loop runs over an empty list, and every product takes `sequence`.
        for (const STargetFile& old : previous != nullptr ? previous->targets : std::vector<STargetFile>()) {
          const SJsonValue* oldSequence = old.custom.IsObject() ? old.custom.Find("sequence") : nullptr;
          if (old.path != entry.path || oldSequence == nullptr || !oldSequence->IsInteger()) continue;
          const uint64_t last = static_cast<uint64_t>(oldSequence->AsInteger());
          // Same digest: the old sequence is kept. Different digest: the new sequence must exceed
          // the old one. For example, an old 1700 against a new 1650 is refused, while a new 1800
          // is taken.
          if (HexText(old.sha256, kSha256Size) == HexText(digest, kSha256Size)) {
            productSequence = last;
          } else if (sequence <= last) {
            err << SString::Substitute(SString(kStrPkatoolSequenceNotHigher), ToSString(code),
                                       Number(static_cast<int64_t>(last)),
                                       Number(static_cast<int64_t>(sequence)), SString(command))
                       .c_str()
                << '\n';
            return false;
          }
        }
        entry.custom.Set("product", SJsonValue::String(code));
        entry.custom.Set("sequence", SJsonValue::Integer(static_cast<int64_t>(productSequence)));
      }
      targets->push_back(std::move(entry));
    }
  }
  return true;
}

// The next version of the role's file in `folder`: one above the one there.
int64_t NextVersion(const std::string& folder, const char* name) {
  // The file is read unverified. A file that is missing, unparsable, without an integer version or
  // with a version of zero or less gives 1; version 7 gives 8.
  SSignedEnvelope envelope;
  const SJsonValue* version = nullptr;
  if (ReadUnverified(JoinPath(folder, name), &envelope)) version = envelope.body.Find("version");
  return version != nullptr && version->IsInteger() && version->AsInteger() > 0 ? version->AsInteger() + 1 : 1;
}

// Checks the files as an installer that trusts `rootText` would.
bool CheckRelease(const char* command, const std::string& rootText, const std::string& timestamp,
                  const std::string& snapshot, const std::string& targets, int64_t now,
                  std::ostream& err) {
  // The steps run in the installer's order: root, root expiry, timestamp, snapshot, targets. The
  // first refusal stops the chain, and its error is reported.
  SReleaseTrust trust;
  if (trust.LoadTrustedRoot(rootText) && trust.CheckRootCurrent(now) &&
      trust.UpdateTimestamp(timestamp, now) && trust.UpdateSnapshot(snapshot, now) &&
      trust.UpdateTargets(targets, now)) {
    return true;
  }
  Refused(command, trust, err);
  return false;
}

int RunMetadataCommand(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  SMetadataSigning signing;
  // When the separate snapshot option is empty, SignReleaseMetadata signs the snapshot with the
  // timestamp keys.
  signing.targetsKeys = args.Value("--targets-key");
  signing.snapshotKeys = args.Value("--snapshot-key");
  signing.timestampKeys = args.Value("--timestamp-key");
  signing.expires = args.Value("--expires", signing.expires);
  signing.timestampExpires = args.Value("--timestamp-expires", signing.timestampExpires);
  // By default the sequence is the current time in seconds, so later runs get higher sequences.
  // --sequence replaces it and must parse as a number.
  signing.sequence = static_cast<uint64_t>(std::time(nullptr));
  if (args.Has("--sequence") && !ParseSequenceArgument(args.Value("--sequence"), &signing.sequence)) {
    Say(err, kStrBadSequence, args.Value("--sequence").c_str());
    return kExitUsage;
  }
  const std::string releaseFolder = args.Positionals()[0];
  // With no pending entries, only files already in the release folder are named. The static tree
  // is followed only after the metadata has been written.
  const int status = SignReleaseMetadata(releaseFolder, signing, {}, out, err);
  if (status != kExitOk) return status;
  return FollowInStaticTree(releaseFolder, err) ? kExitOk : kExitFailure;
}

int RunTimestampCommand(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  // Only the timestamp is re-signed. It names the snapshot already in the folder, and its expiry
  // defaults to seven days.
  const std::string folder = MetadataFolder(args.Positionals()[0]);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  int64_t expires = 0;
  if (!ExpiryOption(args, "timestamp", "--expires", "7d", now, &expires, err)) return kExitUsage;
  std::vector<SMetadataKey> keys;
  if (!ReadKeyList(args.Value("--key"), &keys, err)) return kExitFailure;
  std::string rootText, snapshot, targets;
  SSignedEnvelope snapshotEnvelope;
  const SJsonValue* snapshotVersion = nullptr;
  // Root, snapshot and targets must all be present and within the size limit, because the new
  // timestamp is checked against the whole chain before it is written.
  for (const auto& [name, text] : {std::pair<const char*, std::string*>{"root.json", &rootText},
                                   {"snapshot.json", &snapshot},
                                   {"targets.json", &targets}}) {
    if (!ReadLimitedFile(JoinPath(folder, name), kMaxMetadataSize, text)) {
      Say(err, kStrPkatoolNoRoot, "timestamp", ToSString(JoinPath(folder, name)));
      return kExitFailure;
    }
  }
  // The snapshot's version comes from its unverified envelope; the timestamp records it together
  // with the snapshot's text.
  if (ReadEnvelope(snapshot, &snapshotEnvelope)) snapshotVersion = snapshotEnvelope.body.Find("version");
  if (snapshotVersion == nullptr || !snapshotVersion->IsInteger()) {
    Say(err, kStrCannotRead, ToSString(JoinPath(folder, "snapshot.json")));
    return kExitFailure;
  }
  const int64_t version = NextVersion(folder, "timestamp.json");
  std::string timestamp;
  if (!SignMetadata(TimestampBody(version, expires, snapshotVersion->AsInteger(), snapshot), keys,
                    &timestamp)) {
    Say(err, kStrCannotSign, "timestamp.json");
    return kExitFailure;
  }
  // Nothing is written unless the new timestamp passes the full installer check.
  if (!CheckRelease("timestamp", rootText, timestamp, snapshot, targets, now, err) ||
      !ReplaceFile(JoinPath(folder, "timestamp.json"), timestamp, err) ||
      !FollowInStaticTree(args.Positionals()[0], err)) {
    return kExitFailure;
  }
  Say(out, kStrPkatoolMetadataWritten, ToSString(JoinPath(folder, "timestamp.json")), Number(version));
  return kExitOk;
}

int RunVerifyMetadataCommand(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  const std::string releaseFolder = AbsoluteArgumentPath(args.Positionals()[0]).c_str();
  const std::string folder = MetadataFolder(releaseFolder);
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // --at replaces the current time, so expiries can be checked as of another moment.
  if (args.Has("--at") && !ParseMetadataTime(args.Value("--at"), &now)) {
    Say(err, kStrPkatoolBadExpiry, "verify-metadata", args.Value("--at").c_str());
    return kExitUsage;
  }
  const SString trustedPath = AbsoluteArgumentPath(args.Value("--root"));
  std::string text;
  SReleaseTrust trust;
  if (!ReadLimitedFile(trustedPath.c_str(), kMaxMetadataSize, &text)) {
    Say(err, kStrCannotRead, trustedPath);
    return kExitFailure;
  }
  bool ok = trust.LoadTrustedRoot(text);
  // Each next root the folder holds, as the installer fetches them.
  for (int i = 0; ok && i < kMaxRootRotations; ++i) {
    const std::string next = JoinPath(folder, std::to_string(trust.root().version + 1) + ".root.json");
    if (!ReadLimitedFile(next, kMaxMetadataSize, &text)) break;
    ok = trust.UpdateRoot(text);
  }
  ok = ok && trust.CheckRootCurrent(now);
  // Timestamp, snapshot and targets are loaded in this order, and a refusal stops the loop. A file
  // that cannot be read fails at once with its own message.
  for (const char* name : {"timestamp.json", "snapshot.json", "targets.json"}) {
    if (!ok) break;
    if (!ReadLimitedFile(JoinPath(folder, name), kMaxMetadataSize, &text)) {
      Say(err, kStrCannotRead, ToSString(JoinPath(folder, name)));
      return kExitFailure;
    }
    const std::string role = name;
    ok = role == "timestamp.json" ? trust.UpdateTimestamp(text, now)
         : role == "snapshot.json" ? trust.UpdateSnapshot(text, now)
                                   : trust.UpdateTargets(text, now);
  }
  if (!ok) {
    Say(err, kStrVerifyFailed, trust.error());
    return kExitFailure;
  }
  // The files the targets name, where the folder holds them. The package
  // server's folder holds every one; a copy of the metadata beside an
  // offline description or in a static tree holds none or only the signed
  // manifests, and no product manifest: there a file it does not hold is
  // counted, not refused.
  auto localPath = [&](const std::string& targetPath) {
    std::string local = targetPath;
    std::replace(local.begin(), local.end(), '/', kPathSeparator);
    return JoinPath(releaseFolder, local);
  };
  // The folder counts as the server's when any "products/" target exists locally. Only then is
  // every target required to be present.
  bool serverFolder = false;
  for (const STargetFile& target : trust.targets().targets) {
    if (target.path.rfind("products/", 0) == 0 && SFileSpec(ToSString(localPath(target.path))).Exists()) {
      serverFolder = true;
    }
  }
  bool filesOk = true;
  int64_t notHeld = 0;
  for (const STargetFile& target : trust.targets().targets) {
    std::string bytes;
    uint8_t digest[kSha256Size];
    const std::string path = localPath(target.path);
    // Outside the server folder, a missing target is counted, not refused. A path containing ".."
    // is never counted as missing and never read, so it is reported as differing.
    if (!serverFolder && target.path.find("..") == std::string::npos && !SFileSpec(ToSString(path)).Exists()) {
      ++notHeld;
      continue;
    }
    // The read limit is the target's recorded length, so a longer file fails to read. A shorter
    // one fails the length comparison, and an equal one must also match the SHA-256.
    const bool same = target.path.find("..") == std::string::npos &&
                      ReadLimitedFile(path, static_cast<size_t>(target.length), &bytes) &&
                      static_cast<int64_t>(bytes.size()) == target.length &&
                      Sha256(bytes.data(), bytes.size(), digest) &&
                      HexText(digest, kSha256Size) == HexText(target.sha256, kSha256Size);
    if (!same) {
      Say(err, kStrPkatoolTargetDiffers, ToSString(target.path));
      filesOk = false;
    }
  }
  if (!filesOk) return kExitFailure;
  if (notHeld > 0) {
    // Held and missing counts: for example, 10 targets with 4 missing report 6 and 4.
    Say(out, kStrPkatoolTargetsNotHeld,
        Number(static_cast<int64_t>(trust.targets().targets.size()) - notHeld), Number(notHeld));
  }
  out << SString::Substitute(SString(kStrPkatoolMetadataValid), ToSString(releaseFolder),
                             Number(trust.root().version), Number(trust.targets().version))
             .c_str()
      << '\n';
  return kExitOk;
}

}  // namespace

bool ParseExpiry(const std::string& text, int64_t now, int64_t* expires) {
  // An absolute time is tried first. Otherwise the text must be 2 to 7 characters: digits followed
  // by "d" or "h". For example, "30d" gives now + 2592000 and "12h" gives now + 43200. "0d",
  // "1.5d" and "30m" are refused, and at most six digits allow counts up to 999999.
  if (ParseMetadataTime(text, expires)) return true;
  if (text.size() < 2 || text.size() > 7) return false;
  int64_t count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    count = count * 10 + (text[i] - '0');
  }
  const char unit = text.back();
  if (count == 0 || (unit != 'd' && unit != 'h')) return false;
  *expires = now + count * (unit == 'd' ? kDaySeconds : kDaySeconds / 24);
  return true;
}

int SignReleaseMetadata(const std::string& releaseFolder, const SMetadataSigning& signing,
                        const std::vector<STargetEntry>& pending, std::ostream& out,
                        std::ostream& err) {
  // `expires` applies to targets and snapshot, and `timestampExpires` to the timestamp. Both must
  // parse before any key or file is read.
  const std::string folder = MetadataFolder(releaseFolder);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  int64_t expires = 0, timestampExpires = 0;
  for (const auto& [text, value] : {std::pair<const std::string*, int64_t*>{&signing.expires, &expires},
                                    {&signing.timestampExpires, &timestampExpires}}) {
    if (!ParseExpiry(*text, now, value)) {
      Say(err, kStrPkatoolBadExpiry, signing.command, text->c_str());
      return kExitUsage;
    }
  }
  std::vector<SMetadataKey> targetsKeys, snapshotKeys, timestampKeys;
  // Snapshot keys fall back to the timestamp keys when no snapshot keys are given.
  const std::string& snapshotList = signing.snapshotKeys.empty() ? signing.timestampKeys : signing.snapshotKeys;
  if (!ReadKeyList(signing.targetsKeys, &targetsKeys, err) ||
      !ReadKeyList(signing.timestampKeys, &timestampKeys, err) ||
      !ReadKeyList(snapshotList, &snapshotKeys, err)) {
    return kExitFailure;
  }
  std::string rootText;
  const std::string rootPath = JoinPath(folder, "root.json");
  if (!ReadLimitedFile(rootPath, kMaxMetadataSize, &rootText)) {
    Say(err, kStrPkatoolNoRoot, signing.command, ToSString(rootPath));
    return kExitFailure;
  }
  SSignedEnvelope previousEnvelope;
  STargetsMetadata previous;
  // Previous targets that are missing or unreadable count as none, so every product then takes the
  // new sequence.
  const bool hasPrevious = ReadUnverified(JoinPath(folder, "targets.json"), &previousEnvelope) &&
                           ReadTargetsMetadata(previousEnvelope.body, &previous);
  std::vector<STargetEntry> files;
  if (!CollectTargets(signing.command, releaseFolder, pending, hasPrevious ? &previous : nullptr, signing.sequence,
                      &files, err)) {
    return kExitFailure;
  }
  const int64_t targetsVersion = NextVersion(folder, "targets.json");
  const int64_t snapshotVersion = NextVersion(folder, "snapshot.json");
  const int64_t timestampVersion = NextVersion(folder, "timestamp.json");
  std::string targets, snapshot, timestamp;
  // The order is fixed: the snapshot body embeds the targets' version and signed text, and the
  // timestamp embeds the snapshot's. Each role's version is its own file's version plus one.
  if (!SignMetadata(TargetsBody(targetsVersion, expires, files), targetsKeys, &targets) ||
      !SignMetadata(SnapshotBody(snapshotVersion, expires, targetsVersion, targets), snapshotKeys,
                    &snapshot) ||
      !SignMetadata(TimestampBody(timestampVersion, timestampExpires, snapshotVersion, snapshot),
                    timestampKeys, &timestamp)) {
    Say(err, kStrCannotSign, ToSString(folder));
    return kExitFailure;
  }
  // The new set must pass the installer check against the current root before anything is
  // replaced.
  if (!CheckRelease(signing.command, rootText, timestamp, snapshot, targets, now, err)) return kExitFailure;
  // Bottom up: a client that reads the folder meanwhile finds what the
  // timestamp names or an older timestamp.
  if (!ReplaceFile(JoinPath(folder, "targets.json"), targets, err) ||
      !ReplaceFile(JoinPath(folder, "snapshot.json"), snapshot, err) ||
      !ReplaceFile(JoinPath(folder, "timestamp.json"), timestamp, err)) {
    return kExitFailure;
  }
  // The static tree is not updated here; RunMetadataCommand does that after this returns.
  Say(out, kStrPkatoolMetadataWritten, ToSString(JoinPath(folder, "targets.json")), Number(targetsVersion));
  Say(out, kStrPkatoolMetadataWritten, ToSString(JoinPath(folder, "snapshot.json")), Number(snapshotVersion));
  Say(out, kStrPkatoolMetadataWritten, ToSString(JoinPath(folder, "timestamp.json")), Number(timestampVersion));
  return kExitOk;
}

// Without root.json the result is false with `*failed` false, meaning no root rather than an
// error. Once the file exists, `*failed` stays true until every check passes.
bool ReadCurrentRoot(const std::string& releaseFolder, SCurrentRoot* root, bool* failed,
                     std::ostream& err) {
  *failed = false;
  const std::string folder = MetadataFolder(releaseFolder);
  const std::string current = JoinPath(folder, "root.json");
  if (!SFileSpec(ToSString(current)).Exists()) return false;
  *failed = true;
  std::string text, versioned;
  SSignedEnvelope envelope;
  const SJsonValue* version = nullptr;
  if (ReadLimitedFile(current, kMaxMetadataSize, &text) && ReadEnvelope(text, &envelope)) {
    version = envelope.body.Find("version");
  }
  // The version is read from the unverified envelope and must be an integer of at least 1, since
  // it names the versioned copy.
  if (version == nullptr || !version->IsInteger() || version->AsInteger() < 1) {
    Say(err, kStrCannotRead, ToSString(current));
    return false;
  }
  const std::string versionedPath = JoinPath(folder, std::to_string(version->AsInteger()) + ".root.json");
  // The versioned copy must be byte-for-byte identical to root.json. The digest reported is taken
  // from those same bytes, as lowercase-independent hex of the SHA-256.
  if (!ReadLimitedFile(versionedPath, kMaxMetadataSize, &versioned) || versioned != text) {
    Say(err, kStrPkatoolRootCopyDiffers, ToSString(versionedPath), ToSString(current));
    return false;
  }
  uint8_t digest[kSha256Size];
  Sha256(versioned.data(), versioned.size(), digest);
  root->version = version->AsInteger();
  root->sha256 = HexText(digest, kSha256Size).c_str();
  *failed = false;
  return true;
}

// Copies into `folder`/metadata. The first file that cannot be read or replaced stops the copy.
bool CopyMetadata(const std::string& releaseFolder, const std::string& folder, std::ostream& err) {
  const std::string from = MetadataFolder(releaseFolder);
  const std::string to = JoinPath(folder, "metadata");
  if (!MakeFolder(ToSString(to), err)) return false;
  // Roots first, oldest first: a client that finds a new timestamp finds
  // the root that signs it.
  std::vector<std::string> names;
  // Versioned roots are collected from 1 upward and stop at the first gap. A folder without
  // 1.root.json therefore copies no versioned roots.
  for (int64_t version = 1;; ++version) {
    const std::string name = std::to_string(version) + ".root.json";
    if (!SFileSpec(ToSString(JoinPath(from, name))).Exists()) break;
    names.push_back(name);
  }
  // The fixed files follow in this order, each only if it exists, so timestamp.json is the last
  // file replaced.
  for (const char* name : {"root.json", "targets.json", "snapshot.json", "timestamp.json"}) {
    if (SFileSpec(ToSString(JoinPath(from, name))).Exists()) names.push_back(name);
  }
  for (const std::string& name : names) {
    std::string bytes;
    if (!ReadLimitedFile(JoinPath(from, name), kMaxMetadataSize, &bytes)) {
      Say(err, kStrCannotRead, ToSString(JoinPath(from, name)));
      return false;
    }
    if (!ReplaceFileUnlessSame(ToSString(JoinPath(to, name)), bytes, err)) return false;
  }
  return true;
}

// A static tree takes part only if its "metadata" entry exists and is a folder. Otherwise nothing
// is copied and the call succeeds.
bool FollowInStaticTree(const std::string& releaseFolder, std::ostream& err) {
  const std::string tree = JoinPath(AbsoluteArgumentPath(releaseFolder).c_str(), "static");
  const SFileSpec copy(ToSString(JoinPath(tree, "metadata")));
  if (!copy.Exists() || !copy.IsFolder()) return true;
  return CopyMetadata(releaseFolder, tree, err);
}

// Signing availability is checked before any argument is looked at.
int RunRoot(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!SigningAvailable()) {
    Say(err, kStrSigningUnavailable, "root");
    return kExitFailure;
  }
  return RunRootCommand(args, out, err);
}

int RunMetadata(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!SigningAvailable()) {
    Say(err, kStrSigningUnavailable, "metadata");
    return kExitFailure;
  }
  return RunMetadataCommand(args, out, err);
}

int RunTimestamp(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!SigningAvailable()) {
    Say(err, kStrSigningUnavailable, "timestamp");
    return kExitFailure;
  }
  return RunTimestampCommand(args, out, err);
}

// Verification signs nothing, so it needs no signing check.
int RunVerifyMetadata(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  return RunVerifyMetadataCommand(args, out, err);
}

}  // namespace pkatool
