// pkatool prune: deletes the archives of old releases from a repository.
//
// Archives named CODE-VERSION.pka (as pkatool release names them) are
// grouped by CODE; within a group the newest N versions stay, and so does
// every archive that a manifest in DIR/products names (an archive: line,
// read with the package server's own manifest parser), whatever its age. Other files are left alone.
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
  for (auto& [code, releases] : groups) {
    std::sort(releases.begin(), releases.end(),
              [](const SArchiveVersion& a, const SArchiveVersion& b) { return a.version > b.version; });
    for (size_t i = static_cast<size_t>(std::min<uint64_t>(keep, releases.size()));
         i < releases.size(); ++i) {
      if (named.count(releases[i].stem) != 0) continue;
      // The signature first: an archive without one is still whole.
      for (const char* extension : {".sig", ".pka"}) {
        SFileSpec file = archives;
        if (!file.Child((releases[i].stem + extension).c_str()) || !file.Exists()) continue;
        if (!dryRun && !file.Delete(false)) {
          Say(err, kStrCannotDelete, file.GetPath());
          ok = false;
          continue;
        }
        Say(out, kStrPruned, file.GetPath());
      }
    }
  }
  return ok ? kExitOk : kExitFailure;
}

}  // namespace pkatool
