#include "app/trust/release_check.h"

#include <memory>
#include <string>
#include <vector>

#include "app/trust/release_trust.h"
#include "framework/file_spec.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "framework/stream.h"
#include "install/signature.h"
#include "net/repository_sources.h"
#include "net/url.h"
#include "string_ids.h"

namespace {

SString Text(const std::string& text) {
  return SString(text.data(), static_cast<int>(text.size()));
}

SString Number(int64_t value) { return Text(std::to_string(value)); }

// One place the release's metadata may come from.
struct SSource {
  SString base;      // a folder (local) or a repository URL
  bool local = false;
  SString archive;   // the served fileset's archive identifier
};

// The folder "metadata" of a release on disk: beside the description, else
// beside the archive (or above its "pka" folder) when the run was handed
// the archive's place only.
SString LocalMetadataFolder(const SRunState& state, const SString& archivePath) {
  SFileSpec folder;
  if (state.descriptionFile.IsValid()) {
    folder = state.descriptionFile;
    if (!folder.ToParent()) return SString();
  } else {
    folder = SFileSpec(archivePath);
    if (!folder.ToParent()) return SString();
    if (folder.GetName().CompareNoCase("pka") == 0 && !folder.ToParent()) return SString();
  }
  return WithoutFinalSeparator(folder.GetPath()) + SString(&kPathSeparator, 1) + "metadata";
}

// Where the offered filesets come from: the release on disk, or the
// repositories (mirrors in order) of the first served fileset.
std::vector<SSource> SourcesOf(const SRunState& state) {
  std::vector<SSource> sources;
  for (const SOfferedFileset& offered : state.filesets) {
    if (!offered.fileset) continue;
    const SUrl url(offered.source);
    if (url.IsValid() && url.HasScheme(SUrl::FileScheme())) {
      const SString folder = LocalMetadataFolder(state, url.ToFilePath());
      if (!folder.IsEmpty()) sources.push_back({folder, true, SString()});
      return sources;
    }
    for (const SRepositorySource& one : ParseRepositorySources(offered.source)) {
      const SUrl parsed(one.base);
      if (!parsed.IsValid() ||
          !(parsed.HasScheme(SUrl::HttpScheme()) || parsed.HasScheme(SUrl::HttpsScheme()))) {
        continue;
      }
      sources.push_back({one.base, false, one.archive});
    }
    return sources;
  }
  return sources;
}

SString ShownSource(const SSource& source) {
  return source.local ? source.base : RepositoryUrlForLog(source.base);
}

// Reads one metadata file `name` of `source`. kMissing only when the file
// is certainly not there.
SMetadataFetcher::Got ReadMetadata(const SRunState& state, const SSource& source,
                                   const char* name, SMetadataFetcher& fetcher, std::string* text,
                                   SString* why) {
  text->clear();
  if (source.local) {
    const SString path = source.base + SString(&kPathSeparator, 1) + name;
    SFileSpec file(path);
    if (!file.Exists()) {
      *why = path;
      return SMetadataFetcher::Got::kMissing;
    }
    if (file.IsFolder() || !ReadFileToString(path, text, static_cast<int64_t>(kMaxMetadataSize))) {
      text->clear();
      *why = path;
      return SMetadataFetcher::Got::kFailed;
    }
    return SMetadataFetcher::Got::kFile;
  }
  SString url = source.base;
  if (!url.EndsWith("/")) url += "/";
  url += SString("metadata/") + name;
  const SMetadataFetcher::Got got = fetcher.FetchMetadata(state, url, text, why);
  if (got != SMetadataFetcher::Got::kFile || text->size() > kMaxMetadataSize) {
    text->clear();
    return got == SMetadataFetcher::Got::kFile ? SMetadataFetcher::Got::kFailed : got;
  }
  return got;
}

// Takes the release from one source, starting from `pin` (or, when
// `pinned` is false, from the root the description names). False with
// `error` when the source's metadata fails.
bool TakeRelease(const SRunState& state, const SSource& source, bool pinned,
                 const SReleasePin& pin, SMetadataFetcher& fetcher, int64_t now,
                 SVerifiedRelease* release, SString* error) {
  std::string text;
  SString why;
  auto missing = [&](const std::string& name) {
    *error = SString::Substitute(SString(kStrReleaseMetadataMissing), Text(name), why);
    return false;
  };
  SReleaseTrust trust;
  if (pinned) {
    if (!trust.LoadTrustedRoot(pin.rootText)) {
      *error = trust.error();
      return false;
    }
    trust.SetFloors(pin.floors);
  } else {
    const std::string name = std::to_string(state.product.rootVersion) + ".root.json";
    if (ReadMetadata(state, source, name.c_str(), fetcher, &text, &why) !=
        SMetadataFetcher::Got::kFile) {
      return missing(name);
    }
    // The description the user opened vouches for exactly these bytes.
    if (Sha256Hex(text).CompareNoCase(state.product.rootSha256.c_str()) != 0 ||
        !trust.LoadTrustedRoot(text)) {
      *error = SString::Substitute(SString(kStrReleaseRootDiffers), Text(name));
      return false;
    }
    if (trust.root().version != state.product.rootVersion) {
      *error = SString::Substitute(SString(kStrReleaseRootDiffers), Text(name));
      return false;
    }
  }
  // Newer roots, one version at a time, until the release has no next one.
  for (int rotation = 0;; ++rotation) {
    const std::string name = std::to_string(trust.root().version + 1) + ".root.json";
    const SMetadataFetcher::Got got = ReadMetadata(state, source, name.c_str(), fetcher, &text, &why);
    if (got == SMetadataFetcher::Got::kMissing) break;
    if (got == SMetadataFetcher::Got::kFailed) return missing(name);
    if (rotation >= kMaxRootRotations || !trust.UpdateRoot(text)) {
      *error = trust.ok() ? SString::Substitute(SString(kStrReleaseMetadataInvalid), Text(name))
                          : trust.error();
      return false;
    }
  }
  // A release on disk cannot be brought up to date: its expiry is not
  // applied (see the header); a time before every expiry stands for it.
  const int64_t at = source.local ? 0 : now;
  if (!trust.CheckRootCurrent(at)) {
    *error = trust.error();
    return false;
  }
  const struct {
    const char* name;
    bool (SReleaseTrust::*update)(std::string_view, int64_t);
  } kFiles[] = {{"timestamp.json", &SReleaseTrust::UpdateTimestamp},
                {"snapshot.json", &SReleaseTrust::UpdateSnapshot},
                {"targets.json", &SReleaseTrust::UpdateTargets}};
  for (const auto& file : kFiles) {
    if (ReadMetadata(state, source, file.name, fetcher, &text, &why) !=
        SMetadataFetcher::Got::kFile) {
      return missing(file.name);
    }
    if (!(trust.*file.update)(text, at)) {
      *error = trust.error();
      return false;
    }
  }
  release->from = ShownSource(source);
  release->local = source.local;
  release->archivePrefix = source.local ? SString() : SString("archives/");
  release->wasPinned = pinned;
  release->pin.rootText = trust.rootText();
  release->pin.floors = trust.floors();
  release->rootVersion = trust.root().version;
  release->contents = trust.contents();
  return true;
}

}  // namespace

SString Sha256Hex(std::string_view text) {
  uint8_t digest[kSha256Size];
  if (!Sha256(text.data(), text.size(), digest)) return SString();
  return HexText(digest, kSha256Size);
}

SResult VerifyReleaseMetadata(SRunState& state, SMetadataFetcher& fetcher, int64_t now) {
  const SString& code = state.product.code;
  // Once per run: what was accepted holds for the whole run.
  if (state.release) return SResult();
  state.releaseVerified = false;
  if (state.mode == kModeUninstall) return SResult();
  auto refuse = [](const SString& text) {
    RunLogError(text);
    return SResult::Failure(text);
  };
  SReleasePin pin;
  const SPinLookup lookup = LoadReleasePin(code, &pin);
  if (lookup == SPinLookup::kDamaged) {
    return refuse(SString::Substitute(SString(kStrReleasePinUnreadable),
                                      state.product.ShownInstallName()));
  }
  const bool pinned = lookup == SPinLookup::kPinned;
  // What is pinned holds; a description only brings the root of a product
  // not yet pinned.
  if (!pinned && state.product.rootVersion <= 0) return SResult();
  const std::vector<SSource> sources = SourcesOf(state);
  if (sources.empty()) {
    return refuse(SString::Substitute(SString(kStrReleaseMetadataMissing),
                                      SString("timestamp.json"), state.product.ShownInstallName()));
  }
  SString error;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) {
      RunLogError(SString::Substitute(SString(kStrLogReleaseSourceRefused),
                                      ShownSource(sources[i - 1]), error));
    }
    auto release = std::make_shared<SVerifiedRelease>();
    if (!TakeRelease(state, sources[i], pinned, pin, fetcher, now, release.get(), &error)) continue;
    RunLog(SString::Substitute(SString(kStrLogReleaseVerified), release->from,
                               Number(release->rootVersion), Number(release->pin.floors.timestamp),
                               Number(release->pin.floors.snapshot),
                               Number(release->pin.floors.targets)));
    // A pinned product keeps what passed at once: it only ever moves
    // forward. A first pin waits for the install (RecordReleasePin).
    if (pinned) SaveReleasePin(code, release->pin);
    state.release = std::move(release);
    state.releaseVerified = true;
    return SResult();
  }
  if (sources.size() > 1) {
    error = SString::Substitute(SString(kStrAllRepositoriesFailed), Number(static_cast<int64_t>(sources.size())),
                                error);
  }
  return refuse(error);
}

bool ReleaseNamesManifest(const SVerifiedRelease& release, const SString& code, uint32_t version,
                          uint64_t sequence, const SString& source, std::string_view manifestText,
                          const char* extension) {
  uint8_t digest[kSha256Size];
  if (!Sha256(manifestText.data(), manifestText.size(), digest)) return false;
  SString path;
  if (!release.local) {
    const std::vector<SRepositorySource> sources = ParseRepositorySources(source);
    if (sources.empty() || sources.front().archive.IsEmpty()) return false;
    path = release.archivePrefix + sources.front().archive + extension;
  }
  for (const SReleaseFileset& named : release.contents.filesets) {
    if (named.code != code.c_str() || named.version != version) continue;
    if (release.local) {
      // A disc's manifest names the disc's own archive file, so it is not
      // the bytes the server's manifest has; it is signed by the same
      // pinned publisher key, and must be the release's fileset at the
      // release's version and sequence.
      if (named.sequence == sequence) return true;
      continue;
    }
    if (named.length == static_cast<int64_t>(manifestText.size()) &&
        std::equal(digest, digest + kSha256Size, named.sha256) && named.path == path.c_str()) {
      return true;
    }
  }
  return false;
}

void RecordReleasePin(const SRunState& state) {
  if (!state.release || state.release->wasPinned || state.product.code.IsEmpty()) return;
  if (SaveReleasePin(state.product.code, state.release->pin)) {
    RunLog(SString::Substitute(SString(kStrLogReleasePinned), state.product.code,
                               Number(state.release->rootVersion)));
  }
}
