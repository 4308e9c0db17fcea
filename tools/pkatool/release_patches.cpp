/*
 * Builds binary patches for one release archive from earlier signed archives of the same fileset
 * code, and publishes them with a re-signed manifest. Make reads and verifies the current
 * archive's .sig, and FindBases picks verified earlier archives from the --previous folders,
 * newest first. Make then takes each data part that differs from a base, unpacks both sides into a
 * scratch folder, and makes a patch. It checks that the patch rebuilds the target, then stores it
 * under its hash. Patch lines are added to the manifest, which is signed as STEM.psig. The scratch
 * folder is made on first need and deleted by the destructor.
 */
#include "tools/pkatool/release_patches.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/file_spec.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "install/file_unpacker.h"
#include "install/signed_manifest.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_walk.h"
#include "packlist/version.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/patch_maker.h"
#include "tools/pkatool/release_files.h"
#include "tools/pkatool/signing.h"
#include "string_ids.h"

namespace pkatool {
namespace {

SString Join(const SString& folder, const std::string& name) {
  SString path = folder;
  // A separator is added only when the folder is non-empty and does not already end in one, so
  // "out" and "archives" give "out" + kPathSeparator + "archives", and an empty folder gives the
  // bare name.
  if (!path.IsEmpty() && !IsPathSeparator(path[path.GetLength() - 1])) path += kPathSeparator;
  return path + SString(name.c_str());
}

SString ToSString(const std::string& text) {
  return SString(text.c_str(), static_cast<int>(text.size()));
}

SString Number(uint64_t value) { return ToSString(std::to_string(value)); }

// Both pointers must address at least kSha256Size bytes; exactly that many are compared.
bool SameHash(const uint8_t* a, const uint8_t* b) {
  return std::equal(a, a + kSha256Size, b);
}

// Reads and verifies the signed manifest at `path` with `key`.
bool ReadManifest(const SString& path, const SPublicKey& key, SSignedManifest* manifest,
                  std::string* text) {
  // Reading is capped at kMaxSignedManifestSize, and verification runs only when the read
  // succeeded.
  return ReadFileToString(path, text, static_cast<int64_t>(kMaxSignedManifestSize)) &&
         ReadVerifiedManifest(*text, key, manifest);
}

// An archive's file entries by their path keys, keyed as the signed
// manifest keys them: "/" and the escaped name of each folder from the
// root, then of the file.
class SEntryIndex : public SPackVisitor {
 public:
  // EnterFolder and LeaveFolder must pair so m_walk's folder stack matches the file being visited.
  bool EnterFolder(SPackFolder* folder) override {
    m_walk.EnterFolder(folder->name);
    return true;
  }
  bool LeaveFolder(SPackFolder*) override {
    m_walk.LeaveFolder();
    return true;
  }
  bool VisitFile(SPackFile* file) override {
    const SString key = m_walk.PathKeyOf(file->name);
    // Two files with the same key leave the later one in the index.
    m_entries[key.c_str()] = file;
    return true;
  }
  const SPackFile* Find(const std::string& pathKey) const {
    const auto found = m_entries.find(pathKey);
    // Returns nullptr when no file has that key, which callers treat as the file being absent from
    // this archive.
    return found == m_entries.end() ? nullptr : found->second;
  }

 private:
  SPackWalk m_walk;
  std::map<std::string, SPackFile*> m_entries;
};

// An archive opened for reading its files' data.
struct SOpenArchive {
  SFileSet set;
  SFileStream stream;
  SEntryIndex entries;

  bool Open(const SString& path) {
    // OpenArchive's messages go to a throwaway stream so that callers report their own error.
    std::ostringstream quiet;
    if (!OpenArchive(path.c_str(), &set, &stream, quiet)) return false;
    // The index is built once, right after opening, so Find works for the life of the struct.
    set.Accept(&entries);
    return true;
  }
};

// Writes the data into a new file and hashes it on the way.
class SHashingFileSink : public SByteSink {
 public:
  bool Create(const SString& path) { return m_file.Create(path); }
  bool Write(const void* bytes, size_t count) override {
    // The hash sees only bytes the file accepted, and the first failure stops the data.
    return m_file.Write(bytes, count) && m_hash.Write(bytes, count);
  }
  // The file's own finish result is passed on, so a failed close makes the whole sink fail.
  bool Finish(bool ok) override { return m_hash.Finish(m_file.Finish(ok)); }
  bool Final(uint8_t digest[kSha256Size]) { return m_hash.Final(digest); }

 private:
  SFileWriter m_file;
  SSha256Sink m_hash;
};

// Unpacks the data part of `entry` into the file `path` (replacing what an
// earlier call left there); true when it unpacked whole to `expected`.
bool UnpackData(SOpenArchive* archive, const SPackFile& entry, const SString& path,
                const uint8_t expected[kSha256Size]) {
  // The base and target paths are reused for every file, so the previous file's data is removed
  // first.
  SFileSpec(path).Delete(false);
  auto sink = std::make_unique<SHashingFileSink>();
  // The raw pointer is kept before the unpacker takes ownership, so the digest can still be read
  // afterward.
  SHashingFileSink* data = sink.get();
  if (!data->Create(path)) return false;
  SFileUnpacker unpacker(std::move(sink), RecordLayoutOf(entry));
  uint8_t hash[kSha256Size];
  // True only if unpacking, finishing the digest and matching `expected` all succeed.
  return UnpackFromArchive(&archive->stream, entry, &unpacker) && data->Final(hash) &&
         SameHash(hash, expected);
}

// An archive of an earlier version: CODE-VERSION.pka with STEM.sig beside
// it, in `folder`'s archives/.
struct SCandidate {
  uint32_t version = 0;
  size_t folder = 0;  // the place of its --previous folder on the line
  SString archive;
  std::string stem;
};

// The candidates of the fileset `code` older than `below` in the release
// folder `folder`.
void ListCandidates(const SString& folder, size_t place, const std::string& code, uint32_t below,
                    std::vector<SCandidate>* candidates) {
  const SString archives = Join(folder, "archives");
  std::vector<SString> names;
  if (!SFileSpec(archives).IsFolder() || !SFileSpec(archives).ListChildren(&names)) return;
  for (const SString& name : names) {
    const std::string leaf = name.c_str();
    // A name must end in ".pka" and have a stem of at least one character.
    if (leaf.size() <= 4 || leaf.compare(leaf.size() - 4, 4, ".pka") != 0) continue;
    const std::string stem = leaf.substr(0, leaf.size() - 4);
    const size_t dash = stem.rfind('-');
    // Splitting at the last dash with dash == code.size() makes the code match exactly, so for
    // code "core" the name "core-extra-X.pka" is rejected because its last dash is not at position
    // 4.
    if (dash == std::string::npos || stem.compare(0, dash, code) != 0 || dash != code.size()) continue;
    // Only the version's text as a release writes it names that version.
    const std::string versionText = stem.substr(dash + 1);
    const uint32_t version = VersionFromText(versionText.c_str());
    // A version text that parses but would not be written back the same way is skipped, as is any
    // version not strictly below `below`.
    if (versionText != VersionToText(version).c_str() || version >= below) continue;
    const SFileSpec signature(Join(archives, stem + ".sig"));
    // An archive without a STEM.sig file beside it can never be verified, so it is not listed.
    if (!signature.Exists() || signature.IsFolder()) continue;
    candidates->push_back({version, place, Join(archives, leaf), stem});
  }
}

std::string HashText(const uint8_t hash[kSha256Size]) {
  return HexText(hash, kSha256Size).c_str();
}

}  // namespace

// A base the patches are made from: an earlier archive whose manifest
// verified.
struct SReleasePatches::SBase {
  SCandidate candidate;
  SSignedManifest manifest;
  SOpenArchive archive;
  bool failed = false;  // a file did not unpack to its signed hash
};

// m_out is the release folder being written, and m_static asks for each output to be mirrored
// under its static/ subfolder.
SReleasePatches::SReleasePatches(const SPatchSettings& settings, const SString& releaseFolder,
                                 bool withStatic, std::ostream& out, std::ostream& err)
    : m_settings(settings), m_out(releaseFolder), m_static(withStatic), m_progress(out), m_err(err) {}

SReleasePatches::~SReleasePatches() {
  // The scratch folder and whatever base/target data it still holds are removed recursively.
  if (!m_work.IsEmpty()) SFileSpec(m_work).Delete(true);
}

// This only checks that each --previous folder lists at least one older candidate for any of the
// codes, without verifying signatures. The first folder with none is reported and ends the check.
bool SReleasePatches::CheckPrevious(const std::vector<std::string>& codes, uint32_t version) {
  for (size_t i = 0; i < m_settings.previous.size(); ++i) {
    std::vector<SCandidate> found;
    for (const std::string& code : codes) ListCandidates(m_settings.previous[i], i, code, version, &found);
    if (found.empty()) {
      Say(m_err, kStrReleasePreviousUnusable, m_settings.previous[i]);
      return false;
    }
  }
  return true;
}

std::vector<std::unique_ptr<SReleasePatches::SBase>> SReleasePatches::FindBases(
    const std::string& code, uint32_t version) {
  std::vector<SCandidate> candidates;
  for (size_t i = 0; i < m_settings.previous.size(); ++i) {
    ListCandidates(m_settings.previous[i], i, code, version, &candidates);
  }
  // Newest first; a version found in several folders is tried in the
  // order the folders were given, until one copy verifies.
  std::sort(candidates.begin(), candidates.end(), [](const SCandidate& a, const SCandidate& b) {
    // Equal versions stay adjacent after sorting, which the duplicate skip below relies on.
    return a.version != b.version ? a.version > b.version : a.folder < b.folder;
  });
  std::vector<std::unique_ptr<SBase>> bases;
  const SString escapedCode = EscapeName(ToSString(code));
  for (const SCandidate& candidate : candidates) {
    // At most m_settings.bases verified bases are kept.
    if (bases.size() >= m_settings.bases) break;
    // A duplicate is skipped only after a copy of that version has been accepted. With version 5
    // in folders 0 and 1 and version 4, a failing folder 0 copy lets folder 1's copy of 5 be tried
    // before 4.
    if (!bases.empty() && bases.back()->candidate.version == candidate.version) continue;
    auto base = std::make_unique<SBase>();
    base->candidate = candidate;
    std::string text;
    const SString signature = Join(Join(m_settings.previous[candidate.folder], "archives"),
                                   candidate.stem + ".sig");
    // Besides a valid signature, the manifest must name this code, this version and this archive
    // stem in escaped form, so a renamed or copied .sig is rejected.
    if (!ReadManifest(signature, m_settings.key, &base->manifest, &text) ||
        base->manifest.code != escapedCode.c_str() || base->manifest.version != candidate.version ||
        base->manifest.archive != EscapeName(ToSString(candidate.stem)).c_str()) {
      Say(m_err, kStrReleaseBaseNotVerified, signature);
      continue;
    }
    if (!base->archive.Open(candidate.archive)) {
      Say(m_err, kStrReleaseBaseDiffers, candidate.archive);
      continue;
    }
    bases.push_back(std::move(base));
  }
  return bases;
}

// The scratch folder is created at most once per object and only when some file actually needs
// unpacking.
bool SReleasePatches::WorkFolder() {
  if (!m_work.IsEmpty()) return true;
  SString name;
  if (!SFileSpec(m_out).MakeUniqueName(&name, SString(".patches")) ||
      !SFileSpec(Join(m_out, name.c_str())).CreateFolder()) {
    Say(m_err, kStrCannotWrite, Join(m_out, name.c_str()));
    return false;
  }
  m_work = Join(m_out, name.c_str());
  return true;
}

bool SReleasePatches::WritePatch(const std::string& bytes, const std::string& hashText) {
  std::vector<SString> roots = {m_out};
  // With m_static the same patch is written into both trees, and the first failure stops both.
  if (m_static) roots.push_back(Join(m_out, "static"));
  for (const SString& root : roots) {
    const SString patches = Join(root, "patches");
    // Patches are grouped by the first two hex characters of their hash, so hash text "ab..." is
    // stored as patches/ab/ab....
    const SString group = Join(patches, hashText.substr(0, 2));
    if (!MakeFolder(patches, m_err) || !MakeFolder(group, m_err)) return false;
    // Named by its hash: a patch there already holds these bytes, unless
    // it was damaged (a copy cut short, a disk fault), which is put right.
    if (!ReplaceFileUnlessSame(Join(group, hashText), bytes, m_err)) return false;
  }
  return true;
}

bool SReleasePatches::WriteManifest(const SSignedManifest& manifest, const std::string& stem) {
  const std::string body = SignedManifestBody(manifest);
  const SString path = Join(Join(m_out, "archives"), stem + ".psig");
  // A .psig written before with the same text stays as it is: the
  // published metadata may name its bytes.
  std::string text, existing;
  SSignedManifest kept;
  // The existing file is reused only if it verifies with the public key and its body equals the
  // new body.
  if (SFileSpec(path).Exists() && ReadManifest(path, m_settings.key, &kept, &existing) &&
      SignedManifestBody(kept) == body) {
    text = existing;
  } else {
    uint8_t signature[kSignatureSize];
    SPublicKey signer;
    const auto* message = reinterpret_cast<const uint8_t*>(body.data());
    // Verifying the fresh signature against m_settings.key catches a private key that does not
    // match the public key before an unverifiable .psig is written.
    if (!SignMessage(m_settings.privateKey, message, body.size(), signature, &signer) ||
        !VerifySignature(m_settings.key, message, body.size(), signature)) {
      Say(m_err, kStrBadPrivateKey, m_settings.keyPath);
      return false;
    }
    text = SignedManifestText(manifest, signature);
    if (!ReplaceFile(path, text, m_err)) return false;
  }
  // The static copy gets exactly the same text, whether reused or newly signed.
  return !m_static ||
         ReplaceFileUnlessSame(Join(Join(Join(m_out, "static"), "archives"), stem + ".psig"), text, m_err);
}

bool SReleasePatches::Make(const std::string& code, uint32_t version, const SString& archive) {
  // ARCHIVES/STEM.pka, signed in ARCHIVES/STEM.sig.
  const std::string path = archive.c_str();
  const std::string leaf = SFileSpec(archive).GetName().c_str();
  // The archive name is taken to end in a four-character extension; the stem is what precedes it,
  // and the .sig sits beside the archive.
  const std::string stem = leaf.substr(0, leaf.size() - 4);
  const SString signaturePath = ToSString(path.substr(0, path.size() - 4) + ".sig");
  SSignedManifest manifest;
  std::string manifestText;
  SOpenArchive current;
  if (!ReadManifest(signaturePath, m_settings.key, &manifest, &manifestText)) {
    Say(m_err, kStrCannotRead, signaturePath);
    return false;
  }
  if (!current.Open(archive)) {
    Say(m_err, kStrNotAnArchive, archive);
    return false;
  }
  // With no usable base, no file gets a patch; progress is still printed and the call succeeds
  // without writing a .psig.
  std::vector<std::unique_ptr<SBase>> bases = FindBases(code, version);

  // The files in the order of their path keys.
  std::vector<const SSignedFile*> files;
  for (const SSignedFile& file : manifest.files) files.push_back(&file);
  // Sorting by path key makes the order of patch lines the same on every run.
  std::sort(files.begin(), files.end(),
            [](const SSignedFile* a, const SSignedFile* b) { return a->pathKey < b->pathKey; });
  uint64_t changed = 0, patched = 0, patchBytes = 0, wholeBytes = 0;
  for (const SSignedFile* file : files) {
    // Only files without a resource part are patched here.
    if (file->resourceLength != 0) continue;
    bool isChanged = false, hasPatch = false, targetReady = false;
    std::set<std::string> basesDone;  // the base data already patched from
    for (const std::unique_ptr<SBase>& base : bases) {
      const SSignedFile* old = base->manifest.Find(file->pathKey);
      // A base is passed over if it failed before, lacks this file, or already holds the same
      // data.
      if (base->failed || old == nullptr || SameHash(old->dataHash, file->dataHash)) continue;
      isChanged = true;
      // Two bases with identical old data would give the same patch, so only the first is used,
      // though both count the file as changed.
      if (!basesDone.insert(HashText(old->dataHash)).second) continue;
      if (!WorkFolder()) return false;
      const SString basePath = Join(m_work, "base");
      const SString targetPath = Join(m_work, "target");
      const SPackFile* oldEntry = base->archive.entries.Find(file->pathKey);
      if (oldEntry == nullptr || !UnpackData(&base->archive, *oldEntry, basePath, old->dataHash)) {
        // Not what its manifest vouches for: nothing more is taken from it.
        Say(m_err, kStrReleaseBaseDiffers, base->candidate.archive);
        // Marking the base failed keeps every later file from using it.
        base->failed = true;
        continue;
      }
      const SPackFile* entry = current.entries.Find(file->pathKey);
      // The target is unpacked only for the first base that needs it; failing to read the current
      // archive ends the whole run.
      if (!targetReady &&
          (entry == nullptr || !UnpackData(&current, *entry, targetPath, file->dataHash))) {
        Say(m_err, kStrCannotRead, archive);
        return false;
      }
      const bool first = !targetReady;
      targetReady = true;
      SPatch patch;
      const SResult made = MakePatch(basePath, targetPath, &patch);
      if (!made.ok()) {
        m_err << made.error().c_str() << '\n';
        return false;
      }
      // The target's deflated whole size is counted once per file, even when no patch proves worth
      // keeping, so the progress line compares patch bytes to whole-file bytes.
      if (first) wholeBytes += patch.deflatedLength;
      if (!patch.worthIt) continue;
      SString why;
      // The patch is replayed against the base data and must give the target's length and hash; a
      // patch that fails is reported and dropped, and that failure does not stop the run.
      if (!PatchMakesTarget(patch.bytes, basePath, file->dataLength, file->dataHash, &why)) {
        Say(m_err, kStrReleasePatchUnusable, ToSString(file->pathKey), why);
        continue;
      }
      SSignedPatch line;
      line.pathKey = file->pathKey;
      std::copy(old->dataHash, old->dataHash + kSha256Size, line.baseHash);
      std::copy(file->dataHash, file->dataHash + kSha256Size, line.targetHash);
      line.patchLength = patch.bytes.size();
      // The patch's SHA-256 both goes into the manifest line and names the stored file.
      if (!Sha256(patch.bytes.data(), patch.bytes.size(), line.patchHash) ||
          !WritePatch(patch.bytes, HashText(line.patchHash))) {
        return false;
      }
      patchBytes += patch.bytes.size();
      hasPatch = true;
      manifest.patches.push_back(std::move(line));
    }
    changed += isChanged ? 1 : 0;
    patched += hasPatch ? 1 : 0;
  }
  m_progress << SString::Substitute(SString(kStrReleasePatchProgress), ToSString(code), Number(patched),
                                    Number(changed), Number(patchBytes), Number(wholeBytes))
                    .c_str()
             << '\n';
  // A manifest with no patch lines is not written as a .psig.
  if (manifest.patches.empty()) return true;
  return WriteManifest(manifest, stem);
}

}  // namespace pkatool
