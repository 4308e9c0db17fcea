// pkatool prune: deletes the archives of old releases from a repository.
//
// Archives named CODE-VERSION.pka (as pkatool release names them) are
// grouped by CODE; within a group the newest N versions stay, and so does
// every archive that a manifest in DIR/products names (an archive: line,
// read with the package server's own manifest parser), whatever its age. Other files are left alone.
//
// A static repository beside them (DIR/static, written by release --static)
// loses the index and signature of each deleted archive, and then every
// item that no index left names; the indexes go first, so that no index
// ever names a missing item.
//
// Binary patches (DIR/patches/HH/PATCHHASH, and the same below DIR/static)
// stay while a STEM.psig of an archive that stays names them; the .psig of
// a deleted archive goes with its .sig, and then every patch no .psig left
// names. A .psig that cannot be read stops the patches' prune.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "install/signed_manifest.h"
#include "install/static_index.h"
#include "packlist/version.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkatool/product_file.h"
#include "tools/repository_format/product_manifest.h"
#include "string_ids.h"

namespace pkatool {
namespace {

constexpr int64_t kMaxManifestSize = 1 << 20;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The digits of a version as a release writes it: one or two, "." and
// one or two.
bool IsReleaseVersion(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 2 || text.size() - dot - 1 < 1 ||
      text.size() - dot - 1 > 2) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// The stems every manifest of `products` names, read as the package server
// reads them (the same files, the same parser). A manifest that cannot be
// read or does not parse stops the prune: what it means to name is unknown,
// and an archive deleted for it cannot come back when it is mended.
bool NamedStems(const SString& products, std::set<std::string>* stems, std::ostream& err) {
  SFileSpec folder(products);
  std::vector<SString> names;
  if (!folder.Exists()) return true;
  if (!folder.ListChildren(&names)) {
    Say(err, kStrCannotRead, products);
    return false;
  }
  for (const SString& name : names) {
    if (!pkgserver::IsProductManifestName(name.c_str())) continue;
    SFileSpec file = folder;
    std::string text;
    if (!file.Child(name.c_str()) || file.GetSize() > kMaxManifestSize ||
        !ReadFileToString(file.GetPath(), &text)) {
      Say(err, kStrCannotRead, file.GetPath());
      return false;
    }
    pkgserver::SProductManifest manifest;
    std::string error;
    if (!pkgserver::ParseProductManifest(text, &manifest, &error)) {
      Say(err, kStrPruneBadManifest, file.GetPath(), SString::FromView(error));
      return false;
    }
    for (const pkgserver::SManifestArchive& archive : manifest.archives) stems->insert(archive.stem);
  }
  return true;
}

SString Child(const SString& folder, const std::string& name) {
  SFileSpec spec(folder);
  return spec.Child(name.c_str()) ? spec.GetPath() : SString();
}

// Deletes `path` (or, on a dry run, only says so); false when it stays.
bool DeleteFile(const SString& path, bool dryRun, std::ostream& out, std::ostream& err) {
  if (!dryRun && !SFileSpec(path).Delete(false)) {
    Say(err, kStrCannotDelete, path);
    return false;
  }
  Say(out, kStrPruned, path);
  return true;
}

// Deletes the files FOLDER/HH/NAME that `named` does not hold, where NAME
// is a SHA-256 in hex starting with HH (the static tree's items, the
// patches): only files of that form are the prune's to judge.
bool PruneHashNamed(const SString& folder, const std::set<std::string>& named, bool dryRun,
                    std::ostream& out, std::ostream& err) {
  std::vector<SString> groups;
  if (!SFileSpec(folder).Exists()) return true;
  if (!SFileSpec(folder).ListChildren(&groups)) {
    Say(err, kStrCannotRead, folder);
    return false;
  }
  bool ok = true;
  for (const SString& group : groups) {
    const SString groupFolder = Child(folder, group.c_str());
    std::vector<SString> files;
    if (group.GetLength() != 2 || !SFileSpec(groupFolder).IsFolder()) continue;
    if (!SFileSpec(groupFolder).ListChildren(&files)) {
      Say(err, kStrCannotRead, groupFolder);
      ok = false;
      continue;
    }
    for (const SString& file : files) {
      const std::string name = file.c_str();
      if (!IsStaticItemName(name) || name.compare(0, 2, group.c_str()) != 0 ||
          named.count(name) != 0) {
        continue;
      }
      ok = DeleteFile(Child(groupFolder, name), dryRun, out, err) && ok;
    }
  }
  return ok;
}

// Prunes the static repository `root`: the indexes and signatures of the
// archives `pruned`, then the items no other index names. An index that
// cannot be read stops the items' prune: what it names is unknown.
bool PruneStaticTree(const SString& root, const std::set<std::string>& pruned, bool dryRun,
                     std::ostream& out, std::ostream& err) {
  const SString archives = Child(root, "archives");
  std::vector<SString> names;
  if (!SFileSpec(archives).Exists()) return true;
  if (!SFileSpec(archives).ListChildren(&names)) {
    Say(err, kStrCannotRead, archives);
    return false;
  }
  bool ok = true;
  std::set<std::string> named;  // the items the indexes that stay name
  for (const SString& name : names) {
    const std::string leaf = name.c_str();
    if (!EndsWith(leaf, ".idx")) continue;
    const std::string stem = leaf.substr(0, leaf.size() - 4);
    const SString path = Child(archives, leaf);
    if (pruned.count(stem) != 0) continue;
    std::string text;
    SStaticIndex index;
    if (!ReadFileToString(path, &text, static_cast<int64_t>(kMaxStaticIndexSize)) ||
        !ParseStaticIndex(text, &index)) {
      Say(err, kStrPruneBadStaticIndex, path);
      return false;
    }
    for (const SStaticItem& item : index.items) named.insert(item.name);
  }
  for (const std::string& stem : pruned) {
    for (const char* extension : {".idx", ".sig", ".psig"}) {
      const SString path = Child(archives, stem + extension);
      if (SFileSpec(path).Exists()) ok = DeleteFile(path, dryRun, out, err) && ok;
    }
  }
  return PruneHashNamed(Child(root, "items"), named, dryRun, out, err) && ok;
}

// The patches the STEM.psig files in `archives` name, leaving out those of
// the archives `pruned`. False (nothing to be deleted) when one cannot be
// read: what it names is unknown.
bool NamedPatches(const SString& archives, const std::set<std::string>& pruned,
                  std::set<std::string>* named, std::ostream& err) {
  std::vector<SString> names;
  if (!SFileSpec(archives).Exists()) return true;
  if (!SFileSpec(archives).ListChildren(&names)) {
    Say(err, kStrCannotRead, archives);
    return false;
  }
  for (const SString& name : names) {
    const std::string leaf = name.c_str();
    if (!EndsWith(leaf, ".psig") || pruned.count(leaf.substr(0, leaf.size() - 5)) != 0) continue;
    const SString path = Child(archives, leaf);
    std::string text;
    SSignedManifest manifest;
    uint8_t signature[kSignatureSize];
    size_t signedLength = 0;
    if (!ReadFileToString(path, &text, static_cast<int64_t>(kMaxSignedManifestSize)) ||
        !ParseSignedManifest(text, &manifest, signature, &signedLength)) {
      Say(err, kStrPruneBadPatchManifest, path);
      return false;
    }
    for (const SSignedPatch& patch : manifest.patches) {
      named->insert(HexText(patch.patchHash, kSha256Size).c_str());
    }
  }
  return true;
}

// Prunes the patches of the repository `root` (DIR or DIR/static).
bool PrunePatches(const SString& root, const std::set<std::string>& pruned, bool dryRun,
                  std::ostream& out, std::ostream& err) {
  std::set<std::string> named;
  if (!NamedPatches(Child(root, "archives"), pruned, &named, err)) return false;
  return PruneHashNamed(Child(root, "patches"), named, dryRun, out, err);
}

struct SArchiveVersion {
  uint32_t version;
  std::string stem;
};

}  // namespace

int RunPrune(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  const std::string keepText = args.Value("--keep");
  uint64_t keep = 0;
  if (!ParseSequenceArgument(keepText, &keep) || keep < 1) {
    Say(err, kStrBadKeep, keepText.c_str());
    return kExitUsage;
  }
  SString dir = AbsoluteArgumentPath(args.Positionals()[0]);
  if (!dir.IsEmpty() && !IsPathSeparator(dir[dir.GetLength() - 1])) dir += kPathSeparator;
  SFileSpec archives(dir + SString("archives"));
  std::vector<SString> names;
  if (!archives.Exists() || !archives.IsFolder() || !archives.ListChildren(&names)) {
    Say(err, kStrNoRepository, dir);
    return kExitFailure;
  }
  std::set<std::string> named;
  if (!NamedStems(dir + SString("products"), &named, err)) return kExitFailure;

  std::map<std::string, std::vector<SArchiveVersion>> groups;
  for (const SString& name : names) {
    const std::string leaf = name.c_str();
    if (!EndsWith(leaf, ".pka")) continue;
    const std::string stem = leaf.substr(0, leaf.size() - 4);
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash == 0) continue;
    const std::string code = stem.substr(0, dash);
    const std::string version = stem.substr(dash + 1);
    if (!IsReleaseCode(code) || !IsReleaseVersion(version)) continue;
    groups[code].push_back({VersionFromText(version.c_str()), stem});
  }

  const bool dryRun = args.Has("--dry-run");
  bool ok = true;
  std::set<std::string> pruned;
  for (auto& [code, releases] : groups) {
    std::sort(releases.begin(), releases.end(),
              [](const SArchiveVersion& a, const SArchiveVersion& b) { return a.version > b.version; });
    for (size_t i = static_cast<size_t>(std::min<uint64_t>(keep, releases.size()));
         i < releases.size(); ++i) {
      if (named.count(releases[i].stem) != 0) continue;
      // The signatures first: an archive without one is still whole.
      bool gone = true;
      for (const char* extension : {".psig", ".sig", ".pka"}) {
        SFileSpec file = archives;
        if (!file.Child((releases[i].stem + extension).c_str()) || !file.Exists()) continue;
        if (!dryRun && !file.Delete(false)) {
          Say(err, kStrCannotDelete, file.GetPath());
          ok = false;
          gone = false;
          continue;
        }
        Say(out, kStrPruned, file.GetPath());
      }
      // An archive that stays keeps its static index, and the index its items.
      if (gone) pruned.insert(releases[i].stem);
    }
  }
  const SString staticRoot = dir + SString("static");
  if (SFileSpec(staticRoot).IsFolder() && !PruneStaticTree(staticRoot, pruned, dryRun, out, err)) {
    ok = false;
  }
  // After the .psig files: no .psig ever names a missing patch.
  ok = PrunePatches(dir, pruned, dryRun, out, err) && ok;
  if (SFileSpec(staticRoot).IsFolder()) ok = PrunePatches(staticRoot, pruned, dryRun, out, err) && ok;
  return ok ? kExitOk : kExitFailure;
}

}  // namespace pkatool
