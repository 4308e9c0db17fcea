#include "tools/pkatool/static_tree.h"

#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "install/static_index.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/release_files.h"
#include "tools/repository_format/archive_index.h"
#include "string_ids.h"

namespace pkatool {
namespace {

constexpr int64_t kChunk = 65536;

// `relative` ("items/ab/abcd...") below `root`, with the system's separator.
SString Below(const SString& root, const std::string& relative) {
  std::string local = relative;
  for (char& c : local) {
    if (c == '/') c = kPathSeparator;
  }
  SString path = root;
  if (!path.IsEmpty() && !IsPathSeparator(path[path.GetLength() - 1])) path += kPathSeparator;
  return path + SString(local.c_str());
}

// Hashes `length` bytes of `stream` from `position`; false when they
// cannot all be read.
bool HashRange(SFileStream* stream, int64_t position, int64_t length, std::string* hex) {
  SSha256 hash;
  if (!hash.Init() || !stream->Seek(position)) return false;
  std::vector<char> buffer(kChunk);
  for (int64_t left = length; left > 0;) {
    const int64_t n = left < kChunk ? left : kChunk;
    if (!stream->Read(buffer.data(), n) || !hash.Update(buffer.data(), static_cast<size_t>(n))) {
      return false;
    }
    left -= n;
  }
  uint8_t digest[kSha256Size];
  if (!hash.Final(digest)) return false;
  *hex = HexText(digest, kSha256Size).c_str();
  return true;
}

// Copies `length` bytes of `stream` from `position` into a new file at `path`.
bool CopyRange(SFileStream* stream, int64_t position, int64_t length, const SString& path) {
  SFileStream out;
  if (!stream->Seek(position) || !out.Open(path, SFileStream::kWrite)) return false;
  std::vector<char> buffer(kChunk);
  for (int64_t left = length; left > 0;) {
    const int64_t n = left < kChunk ? left : kChunk;
    if (!stream->Read(buffer.data(), n) || !out.Write(buffer.data(), n)) {
      out.Close();
      return false;
    }
    left -= n;
  }
  return out.Close();
}

}  // namespace

bool SStaticTree::MakeFolders() {
  for (const char* folder : {"", "items", "archives", "products"}) {
    if (!MakeFolder(Below(m_root, folder), m_err)) return false;
  }
  return true;
}

SString SStaticTree::SharedArchivePath(const std::string& stem) const {
  // In the tree's root, where no reader of the tree looks, and not named
  // STEM.pka, so that nothing that lists archives takes it for one.
  return Below(m_root, "." + stem + ".shared.new");
}

bool SStaticTree::StoreItem(const SString& archive, int64_t position, int64_t length,
                            std::string* name) {
  SFileStream stream;
  if (!stream.Open(archive, SFileStream::kRead) || !HashRange(&stream, position, length, name)) {
    Say(m_err, kStrCannotRead, archive);
    return false;
  }
  const std::string relative = StaticItemPath(*name);
  if (!MakeFolder(Below(m_root, relative.substr(0, relative.rfind('/'))), m_err)) return false;
  const SString path = Below(m_root, relative);
  const SFileSpec existing(path);
  // Its name is the hash of its bytes: an item of the right length is the
  // same item. One of another length was cut short on its way (a copy that
  // stopped) and is written again.
  if (existing.Exists() && !existing.IsFolder() && existing.GetSize() == length) return true;
  const SString newPath = path + ".new";
  auto& calls = file_system::SystemCalls();
  if (!CopyRange(&stream, position, length, newPath) ||
      !calls.replaceWithNewFile(newPath.c_str(), path.c_str())) {
    calls.deleteFile(newPath.c_str());
    Say(m_err, kStrCannotWrite, path);
    return false;
  }
  return true;
}

bool SStaticTree::AddArchive(const std::string& stem, const SString& sharedPath,
                             const pkgserver::SArchiveIndex& shared,
                             const pkgserver::SArchiveIndex& released, const SString& signature) {
  SStaticIndex index;
  index.archive = stem;
  for (const auto& [key, record] : shared.records()) {
    const pkgserver::SArchiveRecord* published = released.FindRecord(key);
    if (published == nullptr || published->length != record.length || !record.inside) {
      Say(m_err, kStrStaticRecordDiffers, SString(key.c_str()), SString(stem.c_str()));
      return false;
    }
    SStaticItem item;
    item.length = record.length;
    item.pathKey = key;
    if (!StoreItem(sharedPath, record.position, record.length, &item.name)) return false;
    index.items.push_back(std::move(item));
  }
  if (shared.records().size() != released.records().size()) {
    Say(m_err, kStrStaticRecordDiffers, SString(), SString(stem.c_str()));
    return false;
  }
  std::string text;
  if (!WriteStaticIndex(index, &text)) {
    Say(m_err, kStrCannotWrite, Below(m_root, "archives/" + stem + ".idx"));
    return false;
  }
  // The signature before the index: a client that finds the index finds
  // the manifest that vouches for what its items unpack to.
  if (!signature.IsEmpty()) {
    std::string manifest;
    if (!ReadFileToString(signature, &manifest, static_cast<int64_t>(kMaxSignedManifestSize))) {
      Say(m_err, kStrCannotRead, signature);
      return false;
    }
    if (!ReplaceFileUnlessSame(Below(m_root, "archives/" + stem + ".sig"), manifest, m_err)) {
      return false;
    }
  }
  return ReplaceFileUnlessSame(Below(m_root, "archives/" + stem + ".idx"), text, m_err);
}

bool SStaticTree::WriteProductList(const std::string& code, const std::string& text) {
  return ReplaceFileUnlessSame(Below(m_root, "products/" + code + ".lst"), text, m_err);
}

}  // namespace pkatool
