/*
 * Builds an SRepository from a repository folder. Both subfolders are listed and sorted. Each
 * STEM.pka becomes an archive entry, which is indexed at once, taken over from a previous load
 * when its size and time still match, or left for IndexArchive. Each product manifest is read,
 * parsed and keyed by its code. Lookups afterwards go only through the two maps, so stems and
 * codes from requests are matched against what was listed and never joined into paths. Archives
 * are loaded before products so that each manifest's archive stems can be checked against the
 * archive map.
 */
#include "tools/pkgserver/repository.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "framework/stream.h"
#include "tools/repository_format/text_rules.h"

namespace pkgserver {
namespace {

// Manifests are small; anything larger is not one.
constexpr int64_t kMaxManifestBytes = 1024 * 1024;

// Asked of the file system directly, which keeps nothing between calls: a
// load runs while request threads look at files too.
bool ListFolder(const std::string& path, std::vector<std::string>* names) {
  std::error_code failed;
  if (!std::filesystem::is_directory(path, failed)) return false;
  std::vector<std::string> found;
  std::filesystem::directory_iterator it(path, failed);
  // Iteration stops at the first error, and that error then fails the whole listing rather than
  // returning part of it.
  for (const std::filesystem::directory_iterator end; !failed && it != end; it.increment(failed)) {
    found.push_back(it->path().filename().string());
  }
  if (failed) return false;
  // Sorted by byte value so that every load sees files in one fixed order; for products this
  // decides which of two manifests with the same code is kept.
  std::sort(found.begin(), found.end());
  *names = std::move(found);
  return true;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  // The name must be strictly longer than the suffix, so a file named only ".pka" gives no empty
  // stem, while "a.pka" (5 > 4) gives "a".
  return text.size() > suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadSmallFile(const std::string& path, std::string* text) {
  SFileStream stream;
  if (!stream.Open(SString(path.c_str()), SFileStream::kRead)) return false;
  const int64_t length = stream.Length();
  // A negative length is a failed query; a file above 1 MiB is refused before any memory is taken
  // for it.
  if (length < 0 || length > kMaxManifestBytes) return false;
  text->assign(static_cast<size_t>(length), '\0');
  return stream.Read(text->data(), length);
}

}  // namespace

bool SRepository::Load(const std::string& dir, std::vector<std::string>* warnings,
                       std::string* error, const SRepository* previous) {
  return LoadFolders(dir, warnings, error, previous, /*index=*/true);
}

bool SRepository::List(const std::string& dir, std::vector<std::string>* warnings,
                       std::string* error) {
  return LoadFolders(dir, warnings, error, nullptr, /*index=*/false);
}

bool SRepository::LoadFolders(const std::string& dir, std::vector<std::string>* warnings,
                              std::string* error, const SRepository* previous, bool index) {
  // Cleared first, so a load that fails leaves no products or archives from an earlier call on
  // this object.
  m_products.clear();
  m_archives.clear();
  const std::string archives = dir + "/archives";
  m_archiveFolder = archives;
  m_patchFolder = dir + "/patches";
  const std::string products = dir + "/products";
  std::vector<std::string> archiveNames, productNames;
  if (!ListFolder(archives, &archiveNames)) {
    *error = "cannot list " + archives;
    return false;
  }
  if (!ListFolder(products, &productNames)) {
    *error = "cannot list " + products;
    return false;
  }
  // Archives first, because LoadProducts checks each manifest's archive stems against m_archives.
  LoadArchives(archives, archiveNames, warnings, previous, index);
  LoadProducts(products, productNames, warnings);
  return true;
}

void SRepository::LoadArchives(const std::string& folder, const std::vector<std::string>& names,
                               std::vector<std::string>* warnings, const SRepository* previous,
                               bool index) {
  for (const std::string& name : names) {
    if (!EndsWith(name, ".pka")) continue;
    // Strips the four bytes of ".pka".
    const std::string stem = name.substr(0, name.size() - 4);
    if (!IsArchiveStem(stem)) {
      warnings->push_back("archives/" + ForLog(name) +
                          ": skipped, an archive name uses only letters, digits, . _ -");
      continue;
    }
    // Creates the entry with its defaults (not readable, not indexed), which is the state List
    // leaves it in.
    SRepositoryArchive& archive = m_archives[stem];
    std::error_code sizeFailed, timeFailed;
    const std::filesystem::path file(folder + "/" + name);
    archive.fileSize = static_cast<int64_t>(std::filesystem::file_size(file, sizeFailed));
    archive.fileTime = static_cast<int64_t>(
        std::filesystem::last_write_time(file, timeFailed).time_since_epoch().count());
    // Either failure sets the size to -1, and the check below then never reuses an index for the
    // file, since its identity is unknown.
    if (sizeFailed || timeFailed) archive.fileSize = -1;
    const SRepositoryArchive* known = previous != nullptr ? previous->FindArchive(stem) : nullptr;
    // An unreadable previous entry is never taken over, so a file that failed before is read again
    // at each load.
    if (known != nullptr && known->readable && known->fileSize == archive.fileSize &&
        known->fileTime == archive.fileTime && archive.fileSize >= 0) {
      archive.readable = true;
      archive.indexed = true;
      archive.index = known->index;
      continue;
    }
    // Without indexing (List), the entry stays unreadable until IndexArchive is called for its
    // stem.
    if (index) IndexArchive(stem, warnings);
  }
}

void SRepository::IndexArchive(std::string_view stem, std::vector<std::string>* warnings) {
  auto it = m_archives.find(stem);
  if (it == m_archives.end() || it->second.indexed) return;
  SRepositoryArchive& archive = it->second;
  const std::string name = it->first + ".pka";
  // Marked before reading, so a failing file is tried only once per loaded repository; later calls
  // return at once, and requests see the stored error.
  archive.indexed = true;
  archive.readable = archive.index.Load(m_archiveFolder + "/" + name, &archive.error);
  if (!archive.readable) warnings->push_back("archives/" + name + ": " + archive.error);
}

void SRepository::LoadProducts(const std::string& folder, const std::vector<std::string>& names,
                               std::vector<std::string>* warnings) {
  for (const std::string& name : names) {
    if (!IsProductManifestName(name)) continue;
    const std::string where = "products/" + ForLog(name);
    std::string text, error;
    SProductManifest manifest;
    if (!ReadSmallFile(folder + "/" + name, &text)) {
      warnings->push_back(where + ": skipped, cannot be read");
      continue;
    }
    if (!ParseProductManifest(text, &manifest, &error)) {
      warnings->push_back(where + ": skipped, " + error);
      continue;
    }
    // Names arrive sorted, so of two manifests with one code the one first in byte order is kept:
    // with a.txt and b.txt both using code X, b.txt is skipped.
    if (m_products.count(manifest.code) != 0) {
      warnings->push_back(where + ": skipped, another manifest already has the code " +
                          manifest.code);
      continue;
    }
    for (const SManifestArchive& archive : manifest.archives) {
      const SRepositoryArchive* found = FindArchive(archive.stem);
      // A missing archive only adds a warning; the product is still kept and listed.
      if (found == nullptr) {
        warnings->push_back(where + ": names archive " + archive.stem + ", which is not there");
      }
    }
    const std::string code = manifest.code;
    m_products.emplace(code, std::move(manifest));
  }
}

const SProductManifest* SRepository::FindProduct(std::string_view code) const {
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  auto it = m_products.find(code);
  return it == m_products.end() ? nullptr : &it->second;
}

const SRepositoryArchive* SRepository::FindArchive(std::string_view stem) const {
  auto it = m_archives.find(stem);
  return it == m_archives.end() ? nullptr : &it->second;
}

}  // namespace pkgserver
